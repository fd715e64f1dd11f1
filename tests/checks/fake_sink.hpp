// An event sink that records what the runner sends, for tests.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "checks/event_sink.hpp"

namespace lumtra::checks::testing {

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload.dump());
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads sent, which must all carry `event`.
  std::vector<std::string> payloads(std::string_view event) {
    std::vector<std::string> out;
    for (auto& [name, payload] : events()) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// The payloads a call over n entries sends: {0,n}, then 1..last (n unless a run was lost).
inline std::vector<std::string> expected_progress(std::size_t n, std::size_t last) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i <= last; ++i) {
    out.push_back(nlohmann::json{{"progress", i}, {"total", n}}.dump());
  }
  return out;
}
inline std::vector<std::string> expected_progress(std::size_t n) { return expected_progress(n, n); }

}  // namespace lumtra::checks::testing
