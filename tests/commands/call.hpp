// Calls a command through dispatch_command and waits for its answer, recording its events.
#pragma once

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"

namespace lumtra::commands::testing {

// Keeps events in arrival order under a mutex, since commands may emit from threads other than the
// caller's.
class RecordingSink : public checks::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while emits go on.
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

// An answer with its value as a JSON tree, whichever form the command gave it in.
using JsonAnswer = std::expected<nlohmann::json, std::string>;

// Errors pass through unchanged; a written answer is parsed back from its text, so callers compare
// JSON trees either way.
inline JsonAnswer as_json(Answer answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto* written = std::get_if<json::Written>(&*answer)) return nlohmann::json::parse(written->text);
  return std::get<nlohmann::json>(std::move(*answer));
}

inline std::future<JsonAnswer> start_command(const std::string& name, nlohmann::json args,
                                             std::shared_ptr<checks::EventSink> window = nullptr) {
  // Without a window, a fresh recording sink is used.
  if (!window) window = std::make_shared<RecordingSink>();
  // The shared_ptr keeps the promise alive inside the callback for as long as dispatch_command
  // holds it.
  auto answered = std::make_shared<std::promise<JsonAnswer>>();
  auto answer = answered->get_future();
  dispatch_command(name, std::move(args), std::move(window),
                   [answered](Answer result) { answered->set_value(as_json(std::move(result))); });
  return answer;
}

inline JsonAnswer call_command(const std::string& name, nlohmann::json args,
                               std::shared_ptr<checks::EventSink> window = nullptr) {
  // Blocks until the command's callback sets the answer.
  return start_command(name, std::move(args), std::move(window)).get();
}

}  // namespace lumtra::commands::testing
