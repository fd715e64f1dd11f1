/*
 * Checks that answer_pure_command gives `hash` the same reply text as dispatch_command, for
 * well-formed, empty, null, mistyped and non-object arguments, and that it declines every other
 * name, near-misses in case and spacing included.
 */
#include "commands/pure.hpp"

#include <gtest/gtest.h>

#include "commands/call.hpp"

namespace lumtra::commands {
namespace {

using nlohmann::json;

// The page's process answers `hash` itself: the envelope text must be the window's, byte for byte.
TEST(PureCommands, HashAnswersAsTheCommandTable) {
  for (const char* args : {R"({"content":"#genre#,CCTV"})", R"({"content":""})",
                           R"({"content":"央视,http://127.0.0.1/1\r","extra":1})", R"({})",
                           R"({"content":null})", R"({"content":7})", R"([])"}) {
    auto in_page = answer_pure_command("hash", json::parse(args));
    // Every argument shape must be answered in the page, even `[]` or a number for content.
    ASSERT_TRUE(in_page.has_value()) << args;
    // dispatch_command answers through a callback; the promise makes the comparison wait until
    // that answer has arrived.
    std::promise<std::string> window;
    dispatch_command("hash", json::parse(args), std::make_shared<testing::RecordingSink>(),
                     [&window](Answer answer) { window.set_value(reply_text(std::move(answer))); });
    EXPECT_EQ(reply_text(std::move(*in_page)), window.get_future().get()) << args;
  }
}

TEST(PureCommands, OtherCommandsAreNotAnsweredInThePage) {
  for (const char* name : {"cache", "Hash", "hash ", "lan_ip", "save", ""}) {
    EXPECT_FALSE(answer_pure_command(name, json::object()).has_value()) << name;
  }
}

}  // namespace
}  // namespace lumtra::commands
