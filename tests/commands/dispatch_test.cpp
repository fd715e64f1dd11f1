/*
 * Checks the dispatch layer that every command passes through before its body runs. A
 * parameterized table pins the exact refusal text for unknown names and for missing or mistyped
 * arguments. Further tests show that both u16 boundaries reach the body and that start_command
 * returns a future before a blocking command has finished. A last test shows that some quick
 * commands call their answer callback on the caller's thread before dispatch_command returns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "commands/call.hpp"

namespace lumtra::commands {
namespace {

using nlohmann::json;
using testing::call_command;
using testing::start_command;

// One table row: the command name, the argument object as JSON text parsed when the row runs, and
// the exact error text expected.
struct Rejection {
  const char* name;
  const char* args;
  const char* text;
};

class RejectionTest : public ::testing::TestWithParam<Rejection> {};

// Every row must be refused; if it is answered instead, the unexpected answer is printed with the
// failure.
TEST_P(RejectionTest, RejectsWithText) {
  const Rejection& row = GetParam();
  auto answer = call_command(row.name, json::parse(row.args));
  ASSERT_FALSE(answer.has_value()) << answer->dump();
  EXPECT_EQ(answer.error(), row.text);
}

// Names are matched exactly, so a different case, a trailing space and the empty name are all
// unknown. A missing key is reported by its name, with path ahead of content for save and uri
// ahead of a bad threads value. Type errors name the JSON kind found: 1e3 is reported as 1000.0,
// and threads outside 0 to 65535 is an invalid value, while 2.5 or "4" is an invalid type. A
// mis-cased key such as Args is not read and counts as missing.
INSTANTIATE_TEST_SUITE_P(
    CommandLayer, RejectionTest,
    ::testing::Values(
        Rejection{"Exec", R"({"args":"echo x"})", "command Exec not found"},
        Rejection{"exec ", R"({"args":"echo x"})", "command exec  not found"},
        Rejection{"", "{}", "command  not found"},
        Rejection{"save", "{}",
                  "invalid args `path` for command `save`: command save missing required key path"},
        Rejection{"save", R"({"path":null,"content":"x"})",
                  "invalid args `path` for command `save`: invalid type: null, expected a string"},
        Rejection{"save", R"({"path":"/nonexistent/x"})",
                  "invalid args `content` for command `save`: command save missing required key "
                  "content"},
        Rejection{"hash", R"({"content":true})",
                  "invalid args `content` for command `hash`: invalid type: boolean `true`, "
                  "expected a string"},
        Rejection{"hash", R"({"content":-5})",
                  "invalid args `content` for command `hash`: invalid type: integer `-5`, "
                  "expected a string"},
        Rejection{"hash", R"({"content":1e3})",
                  "invalid args `content` for command `hash`: invalid type: floating point "
                  "`1000.0`, expected a string"},
        Rejection{"hash", R"({"content":[]})",
                  "invalid args `content` for command `hash`: invalid type: sequence, expected a "
                  "string"},
        Rejection{"is_install", R"({"application":{}})",
                  "invalid args `application` for command `is_install`: invalid type: map, "
                  "expected a string"},
        Rejection{"parse_playlist", R"({"uri":"/x","threads":65536})",
                  "invalid args `threads` for command `parse_playlist`: invalid value: integer "
                  "`65536`, expected u16"},
        Rejection{"parse_playlist", R"({"uri":"/x","threads":-1})",
                  "invalid args `threads` for command `parse_playlist`: invalid value: integer "
                  "`-1`, expected u16"},
        Rejection{"parse_playlist", R"({"uri":"/x","threads":2.5})",
                  "invalid args `threads` for command `parse_playlist`: invalid type: floating "
                  "point `2.5`, expected u16"},
        Rejection{"parse_playlist", R"({"uri":"/x","threads":"4"})",
                  "invalid args `threads` for command `parse_playlist`: invalid type: string "
                  "\"4\", expected u16"},
        Rejection{"parse_playlist", R"({"threads":65536})",
                  "invalid args `uri` for command `parse_playlist`: command parse_playlist "
                  "missing required key uri"},
        Rejection{"parse_playlist", R"({"uri":"/x","skipIpv6":"no"})",
                  "invalid args `skipIpv6` for command `parse_playlist`: invalid type: string "
                  "\"no\", expected a boolean"},
        Rejection{"parse_lumtra", R"({"uri":"/x","base":7})",
                  "invalid args `base` for command `parse_lumtra`: invalid type: integer `7`, "
                  "expected a string"},
        Rejection{"vods_connectivity", R"({"items":{}})",
                  "invalid args `items` for command `vods_connectivity`: invalid type: map, "
                  "expected a sequence"},
        Rejection{"vods_connectivity", R"({"items":null})",
                  "invalid args `items` for command `vods_connectivity`: invalid type: null, "
                  "expected a sequence"},
        Rejection{"vods_connectivity", R"({"items":[{"key":"k","name":"n","type":3}]})",
                  "invalid args `items` for command `vods_connectivity`: missing field `api`"},
        Rejection{"parses_connectivity", R"({"quickMode":true})",
                  "invalid args `items` for command `parses_connectivity`: command "
                  "parses_connectivity missing required key items"},
        Rejection{"live_connectivity", R"({"items":[],"quickMode":1})",
                  "invalid args `quickMode` for command `live_connectivity`: invalid type: "
                  "integer `1`, expected a boolean"},
        Rejection{"urls_accessibility", R"({"urls":["http://a/",null]})",
                  "invalid args `urls` for command `urls_accessibility`: invalid type: null, "
                  "expected a string"},
        Rejection{"urls_accessibility", R"({"urls":[],"checkM3u8":"yes"})",
                  "invalid args `checkM3u8` for command `urls_accessibility`: invalid type: "
                  "string \"yes\", expected a boolean"},
        Rejection{"cache", R"({"key":"playlist"})",
                  "invalid args `value` for command `cache`: command cache missing required key "
                  "value"},
        Rejection{"download", R"({"url":"http://127.0.0.1:9/","path":false})",
                  "invalid args `path` for command `download`: invalid type: boolean `false`, "
                  "expected a string"},
        Rejection{"get_content", R"({"uri":["a"]})",
                  "invalid args `uri` for command `get_content`: invalid type: sequence, "
                  "expected a string"},
        Rejection{"exec", R"({"Args":"echo x"})",
                  "invalid args `args` for command `exec`: command exec missing required key "
                  "args"}));

// Both ends of the u16 range pass validation; reaching the body's "asset not found" error for a
// path that does not exist proves it. The body's printed read error is captured and discarded.
TEST(Dispatch, U16LimitsAreAcceptedAndTheBodyRuns) {
  for (int threads : {0, 65535}) {
    ::testing::internal::CaptureStdout();
    auto answer =
        call_command("parse_playlist", {{"uri", "/nonexistent/list.m3u8"}, {"threads", threads}});
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "asset not found: 无效资源!");
  }
}

TEST(Dispatch, ReturnsBeforeTheCommandFinishes) {
  // The FIFO's name carries the process id so that test runs going on at the same time do not
  // share it.
  auto fifo =
      std::filesystem::temp_directory_path() / ("dispatch_fifo_" + std::to_string(getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The command blocks until the test opens the other end, so an answer before that would mean
  // dispatch ran the command itself.
  auto answer = start_command("exec", {{"args", "read line < " + fifo.string() + "; echo $line"}});
  // A zero wait that times out means the future was not ready when start_command returned.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  {
    // Opening the write end unblocks the shell's read, and closing the writer at the end of this
    // scope ends its input.
    std::ofstream writer(fifo);
    writer << "released\n";
  }
  // Blocks until the command has finished and answered.
  auto result = answer.get();
  // Removed before the assertions so that a failing check still cleans up the FIFO.
  std::filesystem::remove(fifo);
  ASSERT_TRUE(result.has_value());
  // The answer is the shell's standard output: echo $line prints the line it read followed by a
  // newline.
  EXPECT_EQ(*result, "released\n");
}

// The window answers these on its main thread without a hop, so they must not leave the caller's.
TEST(Dispatch, QuickCommandsAnswerOnTheCallingThreadBeforeReturning) {
  // hash is tried both with and without its content key, and cache with a key it does not use, so
  // the rule holds whatever outcome each call has.
  for (auto [name, args] :
       {std::pair{"hash", json{{"content", "abc"}}}, std::pair{"hash", json::object()},
        std::pair{"cache", json{{"key", "none"}, {"value", "x"}}}}) {
    // An optional, so that a callback that never ran compares unequal to the current thread id.
    std::optional<std::thread::id> answered_on;
    dispatch_command(name, args, std::make_shared<testing::RecordingSink>(),
                     [&](Answer) { answered_on = std::this_thread::get_id(); });
    // The check runs right after dispatch_command returns, so the callback must already have run,
    // and on this thread.
    EXPECT_EQ(answered_on, std::this_thread::get_id()) << name << " " << args.dump();
  }
}

}  // namespace
}  // namespace lumtra::commands
