#include "platform/process/start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/descriptors.hpp"

extern char** environ;

namespace lumtra::process {

namespace {

// Puts `fd` at `target`; a descriptor already there loses its close-on-exec flag instead.
bool move_to(int fd, int target) {
  if (fd != target) return ::dup2(fd, target) == target;
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

// Handlers of ours must not run in the child before exec replaces it.
void reset_signal_handlers() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_IGN || action.sa_handler == SIG_DFL) continue;
    action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
  }
}

// The child's side, between vfork and exec. It shares our memory while this thread waits, so it
// makes system calls only and changes nothing of ours but this thread's errno: no allocation
// (another thread may hold the allocator's lock), no signal handler of ours (all signals stay
// blocked until the handlers are reset). A failure is reported on `report` as the error number.
[[noreturn]] void become_program(char* const argv[], int out, int err, int report,
                                 const sigset_t& mask) {
  reset_signal_handlers();
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  restore_descriptor_limit();
  if (move_to(out, STDOUT_FILENO) && move_to(err, STDERR_FILENO)) {
    // Only the three standard streams go to the program: an inherited descriptor (a connection,
    // the caller's own output) would stay open in whatever it leaves running. `report` closes
    // itself at the exec.
    ::close_range(STDERR_FILENO + 1, report - 1, 0);
    ::close_range(report + 1, ~0U, 0);
    ::execve(argv[0], argv, environ);
  }
  const int code = errno;
  while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The error number the child reported, or 0 once its exec closed the pipe.
int reported_error(int report) {
  int code = 0;
  ssize_t n;
  while ((n = ::read(report, &code, sizeof code)) < 0 && errno == EINTR) {
  }
  return n == sizeof code ? code : 0;
}

}  // namespace

std::expected<pid_t, int> start_program(const std::vector<std::string>& argv, int out, int err) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  // Signals wait until the child has put the handlers back to their defaults.
  sigset_t all, mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &mask);
  // vfork, not fork: copying the page tables of a process holding hundreds of MiB costs tens of
  // milliseconds and makes every write after it fault; the child only changes its own descriptor
  // table, signal handlers and limits before its exec.
  const pid_t pid = ::vfork();
  if (pid == 0) become_program(args.data(), out, err, report[1], mask);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(fork_error);
  }
  const int code = reported_error(report[0]);
  ::close(report[0]);
  if (code == 0) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(code);
}

}  // namespace lumtra::process
