/*
 * Counts the processors this process may use, sizes the runs a list is cut into, and sends
 * progress events through a ProgressCounter whose mutex keeps each count and its event together.
 */
#include "checks/runner.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace lumtra::checks {

unsigned logical_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the CPUs this process may run on; if it cannot be read,
  // hardware_concurrency may answer 0, hence the floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// With 8 processors, plan B gives t=4: n=100 exceeds 16, divisor 4, runs of 25; n=10 gives divisor
// 2, runs of 5. Plan A with n=5 (<8) gives divisor 1, one run of 5.
std::size_t chunk_size(std::size_t n, ChunkPlan plan, unsigned processors) {
  std::size_t p = std::max(1u, processors);
  std::size_t t = plan == ChunkPlan::A ? p : std::max<std::size_t>(1, p / 2);
  std::size_t divisor;
  if (n > t * t) {
    divisor = t;
  } else if (plan == ChunkPlan::A) {
    divisor = n < t ? 1 : n / t;
  } else {
    divisor = std::max<std::size_t>(1, n / t);
  }
  return std::max<std::size_t>(1, n / divisor);
}

nlohmann::json write_progress_payload(const ProgressPayload& payload) {
  return {{"progress", payload.progress}, {"total", payload.total}};
}

ProgressCounter::ProgressCounter(std::shared_ptr<EventSink> sink, std::string_view event,
                                 uint64_t total)
    : total_(total), sink_(std::move(sink)), event_(event) {}

void ProgressCounter::send_start() {
  std::lock_guard lock(mutex_);
  send(value_);
}

void ProgressCounter::step() {
  std::lock_guard lock(mutex_);
  ++value_;
  send(value_);
}

void ProgressCounter::send(uint64_t progress) {
  if (!sink_) return;
  try {
    sink_->emit(event_, write_progress_payload({progress, total_}));
  } catch (...) {
    // A lost progress event changes nothing else.
  }
}

}  // namespace lumtra::checks
