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
#include <string>
#include <string_view>
#include <system_error>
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

// Cuts `items` into runs of `chunk` entries, copies each run and hands it to `task` on a thread of
// its own; all tasks start before the first is awaited. The tasks' answers are joined in start
// order, so they keep input order; a task that throws leaves its run out and nothing else.
template <class T, class Task>
auto run_in_chunks(const std::vector<T>& items, std::size_t chunk, Task task)
    -> std::invoke_result_t<Task&, std::vector<T>> {
  using Answers = std::invoke_result_t<Task&, std::vector<T>>;
  std::vector<std::future<Answers>> tasks;
  for (std::size_t start = 0; start < items.size(); start += chunk) {
    auto run = [&] {
      return std::vector<T>(items.begin() + start,
                            items.begin() + std::min(items.size(), start + chunk));
    };
    try {
      tasks.push_back(std::async(std::launch::async, task, run()));
    } catch (const std::system_error&) {
      // No thread to be had: the run is checked when it is awaited, on the caller's thread.
      tasks.push_back(std::async(std::launch::deferred, task, run()));
    }
  }
  Answers answers;
  for (auto& pending : tasks) {
    try {
      for (auto& answer : pending.get()) answers.push_back(std::move(answer));
    } catch (...) {
      // An abnormal end loses that run and nothing else.
    }
  }
  return answers;
}

// One run of records, one after another: check, answer the record as its check left it, count.
template <Checkable T>
std::vector<ConnectionStatus<T>> check_chunk(std::vector<T> run, CheckOptions options,
                                             std::shared_ptr<ProgressCounter> counter) {
  std::vector<ConnectionStatus<T>> statuses;
  statuses.reserve(run.size());
  for (T& record : run) {
    auto checked = check_record(record, options.quickMode, options.skipIpv6);
    statuses.push_back({checked.has_value() && *checked, std::move(record)});
    counter->step();
  }
  return statuses;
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
  return run_in_chunks(items, chunk, [options, counter](std::vector<T> run) {
    return check_chunk(std::move(run), options, counter);
  });
}

// One run of URL texts: the accessible ones, run order; one progress step per text.
std::vector<std::string> check_urls_chunk(std::vector<std::string> run, CheckOptions options,
                                          std::shared_ptr<ProgressCounter> counter);

// The accessible URL texts of `urls` (plan A), input order, one answer per accessible occurrence.
// Events go to "urls_accessibility://progress".
std::vector<std::string> urls_accessibility(const std::vector<std::string>& urls,
                                            const CheckOptions& options,
                                            std::shared_ptr<EventSink> sink,
                                            unsigned processors = logical_processors());

}  // namespace lumtra::checks
