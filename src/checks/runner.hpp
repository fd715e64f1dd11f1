// The parallel check runner: lists are cut into runs by a chunk plan, each run is copied and
// checked in a task of its own, progress goes out through the calling window after every entry, and
// the answers come back in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "checks/event_sink.hpp"
#include "checks/record_checks.hpp"
#include "config/records.hpp"

namespace lumtra::checks {

inline constexpr std::string_view kCheckConnectionsEvent = "check_connections://progress";
inline constexpr std::string_view kUrlsAccessibilityEvent = "urls_accessibility://progress";

struct CheckOptions {
  bool quickMode = false;
  bool skipIpv6 = false;
  bool checkM3u8 = false;  // urls_accessibility only
};

template <class T>
struct ConnectionStatus {
  bool connectable = false;
  T extra;
};

struct ProgressPayload {
  uint64_t progress = 0;
  uint64_t total = 0;
};

nlohmann::json write_progress_payload(const ProgressPayload& payload);
nlohmann::json write_connection_status(const ConnectionStatus<config::Vod>& status);
nlohmann::json write_connection_status(const ConnectionStatus<config::Parse>& status);
nlohmann::json write_connection_status(const ConnectionStatus<config::Live>& status);

// Plan A uses every logical processor (stream-URL test), plan B half of them (record checks and
// the HLS filter).
enum class ChunkPlan { A, B };

// Logical processors available to this process, at least 1; read afresh on every call.
unsigned logical_processors();

// Entries per run for a list of n >= 1 entries; the remainder forms one shorter last run.
std::size_t chunk_size(std::size_t n, ChunkPlan plan, unsigned processors);

// One call's progress counter: the first event {0,total}, then one event per finished entry. The
// lock is held while counting and sending so events leave in counter order; a sink that throws is
// ignored.
class ProgressCounter {
 public:
  ProgressCounter(std::shared_ptr<EventSink> sink, std::string_view event, uint64_t total);
  void send_start();
  void step();

 private:
  void send(uint64_t progress);

  std::mutex mutex_;
  uint64_t value_ = 0;
  uint64_t total_;
  std::shared_ptr<EventSink> sink_;
  std::string event_;
};

// Cuts `items` into runs of `chunk`, copies each run and checks it in a task of its own, all
// started before the first is awaited. `check_one(T&)` gives an optional answer per entry; after
// each entry the counter, when there is one, steps. Tasks are awaited in start order; a task that
// throws leaves its run out of the answer.
template <class T, class CheckOne>
auto run_in_chunks(const std::vector<T>& items, std::size_t chunk,
                   std::shared_ptr<ProgressCounter> counter, CheckOne check_one)
    -> std::vector<typename std::invoke_result_t<CheckOne&, T&>::value_type> {
  using Out = typename std::invoke_result_t<CheckOne&, T&>::value_type;
  std::vector<std::future<std::vector<Out>>> tasks;
  for (std::size_t start = 0; start < items.size(); start += chunk) {
    std::size_t end = std::min(items.size(), start + chunk);
    std::vector<T> run(items.begin() + start, items.begin() + end);
    tasks.push_back(
        std::async(std::launch::async, [run = std::move(run), counter, check_one]() mutable {
          std::vector<Out> answers;
          for (T& entry : run) {
            if (std::optional<Out> answer = check_one(entry)) {
              answers.push_back(std::move(*answer));
            }
            if (counter) counter->step();
          }
          return answers;
        }));
  }
  std::vector<Out> answers;
  answers.reserve(items.size());
  for (auto& task : tasks) {
    try {
      for (Out& answer : task.get()) answers.push_back(std::move(answer));
    } catch (...) {
      // An abnormal end loses that run and nothing else.
    }
  }
  return answers;
}

// Checks every record (plan B) and answers one ConnectionStatus per record, input order, each
// carrying the record as its check left it. Events go to "check_connections://progress".
template <Checkable T>
std::vector<ConnectionStatus<T>> check_connections(const std::vector<T>& items,
                                                   const CheckOptions& options,
                                                   std::shared_ptr<EventSink> sink,
                                                   unsigned processors = logical_processors()) {
  if (items.empty()) return {};
  std::size_t chunk = chunk_size(items.size(), ChunkPlan::B, processors);
  auto counter =
      std::make_shared<ProgressCounter>(std::move(sink), kCheckConnectionsEvent, items.size());
  counter->send_start();
  return run_in_chunks(items, chunk, counter, [options](T& record) {
    auto checked = check_record(record, options.quickMode, options.skipIpv6);
    bool connectable = checked.has_value() && *checked;
    return std::optional(ConnectionStatus<T>{connectable, std::move(record)});
  });
}

// The accessible URL texts of `urls` (plan A), input order, one answer per accessible occurrence.
// Events go to "urls_accessibility://progress".
std::vector<std::string> urls_accessibility(const std::vector<std::string>& urls,
                                            const CheckOptions& options,
                                            std::shared_ptr<EventSink> sink,
                                            unsigned processors = logical_processors());

}  // namespace lumtra::checks
