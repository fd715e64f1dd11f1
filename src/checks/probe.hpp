// The TCP host probe: does the host of a URL accept a connection on its port within 500 ms?
// Successes are remembered for the life of the process, keyed by the exact URL text.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/expected.hpp"

namespace lumtra::checks {

class HostProbeMemo {
 public:
  bool contains(const std::string& url) const;
  void remember(const std::string& url);

 private:
  mutable std::mutex mutex_;  // held only to look up or insert, never across a probe
  std::unordered_set<std::string> reachable_;
};

// The one memo of the process, created empty on first use.
HostProbeMemo& host_probe_memo();

// True when the host accepts a TCP connection; otherwise an error: the URL parser's message,
// "无效主机", the resolver's or the system's text, or "deadline has elapsed". Never false.
std::expected<bool, std::string> check_host(std::string_view url);

}  // namespace lumtra::checks
