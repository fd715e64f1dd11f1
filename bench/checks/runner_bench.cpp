// Wall time of the check runner against a loopback server that answers every request after
// 20 ms, for plan A (urls_accessibility) and plan B (check_connections over parsers). Printed next
// to ceil(n / (t + 1)) x 20 ms and next to the longest run's own floor, chunk x 20 ms.
//
//   bench_checks_runner [n=2000] [processors=this machine's]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "checks/runner.hpp"

namespace {

using lumtra::checks::ChunkPlan;
using Clock = std::chrono::steady_clock;

constexpr auto kDelay = std::chrono::milliseconds(20);

// A bare HTTP/1.1 server on 127.0.0.1 with a deep accept queue and a thread per connection, so
// the server never limits the runner: each request is answered 200 after kDelay. Connections
// that close without a request (host probes) end at once.
class DelayServer {
 public:
  DelayServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4096) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void accept_loop() {
    for (;;) {
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::thread([connection] { serve(connection); }).detach();
    }
  }

  static void serve(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) {
        close(connection);
        return;
      }
      head.append(buffer, got);
    }
    std::this_thread::sleep_for(kDelay);
    constexpr std::string_view answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\nok";
    ssize_t sent = write(connection, answer.data(), answer.size());
    (void)sent;
    close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
};

void report(const char* name, std::size_t n, unsigned processors, ChunkPlan plan,
            std::size_t answered, Clock::duration wall) {
  std::size_t t = plan == ChunkPlan::A ? processors : std::max(1u, processors / 2);
  std::size_t chunk = lumtra::checks::chunk_size(n, plan, processors);
  double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
  double bound_ms = double((n + t) / (t + 1)) * kDelay.count();
  double floor_ms = double(chunk) * kDelay.count();
  std::printf(
      "%-26s n=%zu t=%zu runs=%zu chunk=%zu answered=%zu  wall %.0f ms  "
      "ceil(n/(t+1))x20 %.0f ms  ratio %.3f  chunkx20 %.0f ms  ratio %.3f\n",
      name, n, t, (n + chunk - 1) / chunk, chunk, answered, wall_ms, bound_ms, wall_ms / bound_ms,
      floor_ms, wall_ms / floor_ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  unsigned processors =
      argc > 2 ? std::strtoul(argv[2], nullptr, 10) : lumtra::checks::logical_processors();

  DelayServer server;

  // Every address is its own text, so no probe is spared by the memo.
  std::vector<std::string> urls;
  std::vector<lumtra::config::Parse> parses;
  for (std::size_t i = 0; i < n; ++i) {
    urls.push_back(server.url("/item?a=" + std::to_string(i)));
    parses.push_back({"p", 0, server.url("/item?b=" + std::to_string(i)), std::nullopt});
  }

  auto start = Clock::now();
  auto accessible = lumtra::checks::urls_accessibility(urls, {}, nullptr, processors);
  report("plan A urls_accessibility", n, processors, ChunkPlan::A, accessible.size(),
         Clock::now() - start);

  start = Clock::now();
  auto statuses = lumtra::checks::check_connections(parses, {}, nullptr, processors);
  std::size_t connectable = 0;
  for (const auto& status : statuses) connectable += status.connectable;
  report("plan B check_connections", n, processors, ChunkPlan::B, connectable,
         Clock::now() - start);
  return 0;
}
