/*
 * Runs start_program with the write ends of two close-on-exec pipes for output and error. It then
 * reads what the child wrote, compares the errno from a failed start, and reaps a started child to
 * check its exit status.
 */
#include "platform/process/start.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lumtra::process {
namespace {

std::string read_all(int fd) {
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  return text;
}

TEST(StartProgram, OutputAndErrorGoWhereAskedAndAFailedStartIsReported) {
  struct Case {
    std::vector<std::string> argv;
    int error;  // 0 when it starts
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "echo to-out; echo to-err >&2; exit 3"}, 0, "to-out\n", "to-err\n"},
      {{"/no/such/program"}, ENOENT, "", ""},
      {{"/"}, EACCES, "", ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.argv[0]);
    int out[2], err[2];
    // Close-on-exec keeps the test's own pipe ends from staying open in the child.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    auto started = start_program(row.argv, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    // read_all stops only at end of file, which comes once every write end is closed, so the
    // parent closes its copies first.
    EXPECT_EQ(read_all(out[0]), row.out);
    EXPECT_EQ(read_all(err[0]), row.err);
    ::close(out[0]);
    ::close(err[0]);
    if (row.error) {
      // The error holds an errno value: ENOENT for a missing program, EACCES for a directory.
      EXPECT_EQ(started ? 0 : started.error(), row.error);
    } else {
      ASSERT_TRUE(started);
      int status = 0;
      ASSERT_EQ(::waitpid(*started, &status, 0), *started);
      EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    // A failed start leaves no child behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // After any reaping, waitpid for any child fails with ECHILD, showing no child is left.
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
}  // namespace lumtra::process
