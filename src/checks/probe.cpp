/*
 * Answers whether a URL's host accepts a TCP connection. The URL is parsed and its host resolved
 * with getaddrinfo on the written or scheme-default port, and only the first resolved address gets
 * a non-blocking connect bounded by a 500 ms poll. check_host asks the process-wide HostProbeMemo
 * first and records only successful probes, so failures are probed again on every call. The memo's
 * mutex guards lookups and inserts only, so two threads may probe the same URL at once; both then
 * insert the same key, which the set keeps once.
 */
#include "checks/probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/url/url.hpp"

namespace lumtra::checks {
namespace {

constexpr std::chrono::milliseconds kConnectTimeout{500};
constexpr std::string_view kInvalidHost = "无效主机";
constexpr std::string_view kDeadlineElapsed = "deadline has elapsed";

// The written port, else the scheme's default; schemes without one (rtmp, rtsp, ...) use 80.
uint16_t probe_port(const url::Url& url) {
  if (url.port()) return *url.port();
  const std::string_view scheme = url.scheme();
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 80;
}

// Owns the descriptor and closes it on every return path of connect_within_timeout, the early
// error returns included; a negative fd from a failed socket() is not closed. Copying is deleted
// so the fd is closed exactly once.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Callers pass errno straight after the failing call, before another call can overwrite it.
std::unexpected<std::string> system_error(int error) {
  return std::unexpected(std::string(std::strerror(error)));
}

// Connects to one address and closes at once; nothing is sent.
std::expected<bool, std::string> connect_within_timeout(const addrinfo& address) {
  Socket socket(::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return system_error(errno);
  // A non-blocking connect that completes at once is success; only EINPROGRESS means the handshake
  // goes on and must be waited for.
  if (connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return system_error(errno);

  // The deadline is fixed once, so a poll restarted after EINTR waits only the time left; ceil
  // turns a remaining 0.3 ms into 1 ms rather than a zero-timeout poll.
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  pollfd waiting{socket.fd(), POLLOUT, 0};
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::string(kDeadlineElapsed));
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready > 0) break;
    if (ready == 0) return std::unexpected(std::string(kDeadlineElapsed));
    if (errno != EINTR) return system_error(errno);
  }
  // Writability only says the attempt ended; SO_ERROR says how, e.g. a refused connection arrives
  // here as ECONNREFUSED rather than through errno.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    return system_error(errno);
  if (error != 0) return system_error(error);
  return true;
}

std::expected<bool, std::string> probe(std::string_view text) {
  const auto url = url::parse(text);
  if (!url) return std::unexpected(url.error());
  // An empty host ("file:///x") is no host to connect to.
  if (!url->has_host() || url->host_kind() == url::HostKind::empty) {
    return std::unexpected(std::string(kInvalidHost));
  }
  std::string host(url->hostname());
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  if (url->host_kind() == url::HostKind::ipv6) {
    // "[::1]" becomes "::1".
    host = host.substr(1, host.size() - 2);  // getaddrinfo wants the address without brackets
    // Literal addresses are only converted, never looked up by name.
    hints.ai_flags = AI_NUMERICHOST;
  } else if (url->host_kind() == url::HostKind::ipv4) {
    hints.ai_flags = AI_NUMERICHOST;
  }
  const std::string port = std::to_string(probe_port(*url));
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    // EAI_SYSTEM means the real cause is in errno; every other code has its own gai_strerror text.
    return std::unexpected(std::string(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
  }
  // Frees the list on every return after a successful getaddrinfo, the null check included.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  if (found == nullptr) return std::unexpected(std::string(kInvalidHost));
  // Only the first address is tried, in the resolver's order.
  return connect_within_timeout(*found);
}

}  // namespace

bool HostProbeMemo::contains(const std::string& url) const {
  const std::lock_guard lock(mutex_);
  return reachable_.contains(url);
}

void HostProbeMemo::remember(const std::string& url) {
  const std::lock_guard lock(mutex_);
  reachable_.insert(url);
}

// Function-local static: built once on first call, thread-safe since C++11, alive until exit.
HostProbeMemo& host_probe_memo() {
  static HostProbeMemo memo;
  return memo;
}

std::expected<bool, std::string> check_host(std::string_view url) {
  const std::string key(url);
  if (host_probe_memo().contains(key)) return true;
  auto result = probe(url);
  if (result) host_probe_memo().remember(key);
  return result;
}

}  // namespace lumtra::checks
