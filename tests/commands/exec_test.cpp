/*
 * Exercises running a shell command through exec_command directly and through the exec command.
 * The answer is the command's standard output only, while the run prints an "args:" line and then
 * either an "out:" line with the result or a shell error line. Further tests cover output larger
 * than a pipe holds, a time limit that must kill the interpreter, and a command that must see only
 * the standard streams. They also check that the command gets the program's starting descriptor
 * limit and that a process left in the background does not delay the answer.
 */
#include "commands/exec.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "commands/call.hpp"
#include "platform/process/descriptors.hpp"
#include "support/descriptor_limit.hpp"

namespace lumtra::commands {
namespace {

using testing::call_command;

struct ExecCase {
  const char* args;
  const char* answer;
  // Matched with rfind at position 0, that is, as a prefix of all printed text.
  const char* first_line;  // what standard output starts with
  // Expected start of the second printed line.
  const char* second_line_prefix;
};

class ExecTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecTest, AnswersStandardOutputOnly) {
  const ExecCase& row = GetParam();
  ::testing::internal::CaptureStdout();
  auto answer = call_command("exec", {{"args", std::string(row.args, std::strlen(row.args))}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, row.answer);
  EXPECT_EQ(printed.rfind(row.first_line, 0), 0u) << printed;
  // When nothing printed contains a newline, npos + 1 wraps to 0 and the comparison starts at the
  // beginning; with the empty row's empty prefix it still passes.
  auto second = printed.find('\n') + 1;
  EXPECT_EQ(printed.compare(second, std::strlen(row.second_line_prefix), row.second_line_prefix), 0)
      << printed;
}

// Output only on standard error, a program that cannot be found and bytes that are not valid UTF-8
// (0xFF 0xFE) all answer the empty string. The empty command answers empty and requires nothing of
// what is printed.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExecTest,
    ::testing::Values(
        ExecCase{"echo hello", "hello\n", "args: echo hello\n", "out: Output { status: "},
        ExecCase{"echo only-error >&2", "", "args: echo only-error >&2\n", "out: "},
        ExecCase{"no-such-program-anywhere", "", "args: no-such-program-anywhere\n", "out: "},
        ExecCase{"printf '\\377\\376'", "", "args: printf '\\377\\376'\n", "out: "},
        ExecCase{"", "", "", ""}));

TEST(Exec, NulByteStartsNothing) {
  ::testing::internal::CaptureStdout();
  // The explicit length keeps the NUL inside the string; nothing starts, the second printed line
  // is a shell error and no "out:" line follows.
  auto answer = call_command("exec", {{"args", std::string("echo a\0b", 8)}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(*answer, "");
  auto second = printed.find('\n') + 1;
  EXPECT_EQ(printed.compare(second, 12, "shell.err2: "), 0) << printed;
  EXPECT_EQ(printed.find("out: "), std::string::npos);
}

TEST(Exec, OutputLargerThanAPipeIsDrained) {
  ::testing::internal::CaptureStdout();
  // 300000 bytes exceed what a Linux pipe holds by default, so the output must be read while the
  // child runs; the line on standard error must not reach the answer.
  std::string answer = exec_command("head -c 300000 /dev/zero | tr '\\0' a; echo x >&2");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, std::string(300000, 'a'));
}

TEST(Exec, TimeLimitKillsTheInterpreter) {
  auto pid_file =
      std::filesystem::temp_directory_path() / ("exec_pid_" + std::to_string(::getpid()));
  ::testing::internal::CaptureStdout();
  // $$ writes the interpreter's own pid to the file; the 300 ms limit ends the run long before
  // sleep 30 would.
  std::string answer = exec_command("echo $$ > " + pid_file.string() + "; echo early; sleep 30",
                                    std::chrono::milliseconds(300));
  std::string printed = ::testing::internal::GetCapturedStdout();
  // Even the "early" already written is not answered once the limit is hit, and no "out:" line is
  // printed.
  EXPECT_EQ(answer, "");
  EXPECT_EQ(printed.find("out: "), std::string::npos) << printed;
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  std::filesystem::remove(pid_file);
  ASSERT_GT(pid, 0);
  // kill with signal 0 failing with ESRCH shows that no such process exists any more, so the
  // interpreter was killed and reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Exec, CommandGetsOnlyTheStandardStreams) {
  int fds[2];
  // Without close-on-exec such a descriptor would pass to every child, so only an explicit close
  // in the child makes the shell see it as closed.
  ASSERT_EQ(::pipe(fds), 0);  // deliberately without close-on-exec
  ::testing::internal::CaptureStdout();
  std::string answer = exec_command("[ -e /proc/$$/fd/" + std::to_string(fds[1]) +
                                    " ] && echo inherited || echo closed");
  ::testing::internal::GetCapturedStdout();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(answer, "closed\n");
}

// The program raises its own soft limit for the server; a command gets the one it started with.
TEST(Exec, CommandGetsTheDescriptorLimitTheProgramStartedWith) {
  test::StartedWithSoftLimit limit(512);
  ASSERT_TRUE(limit.ready()) << "the test needs room above 512 descriptors";
  ::testing::internal::CaptureStdout();
  // ulimit -n prints the shell's soft limit for open descriptors.
  std::string answer = exec_command("ulimit -n");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, "512\n");
  // Only the child gets the starting limit back; the program's own limit stays raised.
  EXPECT_EQ(process::descriptor_limit(), limit.raised());
}

TEST(Exec, ProgramLeftRunningInTheBackgroundDoesNotHoldTheAnswer) {
  ::testing::internal::CaptureStdout();
  // The background sleep keeps the output pipe open well past the limit; the answer must come
  // from the interpreter's own exit.
  std::string answer = exec_command("sleep 3 & echo started", std::chrono::milliseconds(1500));
  ::testing::internal::GetCapturedStdout();
  // The answer arrives within the 1.5 s limit with the echoed text, although the background sleep
  // still runs.
  EXPECT_EQ(answer, "started\n");
}

}  // namespace
}  // namespace lumtra::commands
