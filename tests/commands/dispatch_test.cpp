#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "commands/call.hpp"

namespace lumtra::commands {
namespace {

using nlohmann::json;
using testing::call_command;
using testing::start_command;

struct Rejection {
  const char* name;
  const char* args;
  const char* text;
};

class RejectionTest : public ::testing::TestWithParam<Rejection> {};

TEST_P(RejectionTest, RejectsWithText) {
  const Rejection& row = GetParam();
  auto answer = call_command(row.name, json::parse(row.args));
  ASSERT_FALSE(answer.has_value()) << answer->dump();
  EXPECT_EQ(answer.error(), row.text);
}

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
        Rejection{"exec", R"({"Args":"echo x"})",
                  "invalid args `args` for command `exec`: command exec missing required key "
                  "args"}));

TEST(Dispatch, ReturnsBeforeTheCommandFinishes) {
  auto fifo =
      std::filesystem::temp_directory_path() / ("dispatch_fifo_" + std::to_string(getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The command blocks until the test opens the other end, so an answer before that would mean
  // dispatch ran the command itself.
  auto answer = start_command("exec", {{"args", "read line < " + fifo.string() + "; echo $line"}});
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  {
    std::ofstream writer(fifo);
    writer << "released\n";
  }
  auto result = answer.get();
  std::filesystem::remove(fifo);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "released\n");
}

}  // namespace
}  // namespace lumtra::commands
