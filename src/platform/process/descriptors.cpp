/*
 * Raises the soft open-descriptor limit to the hard one and keeps the soft limit found before the
 * first successful raise, so that restore_descriptor_limit can put it back in a child. The two
 * atomics are the only shared state; the value is stored before the flag, so whoever sees the flag
 * also sees the value.
 */
#include "platform/process/descriptors.hpp"

#include <sys/resource.h>

#include <atomic>

namespace lumtra::process {

namespace {

// The soft limit before the first raise; read in children, so lock-free.
std::atomic<bool> g_raised{false};
std::atomic<rlim_t> g_started_with{0};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

void remember_started_with(rlim_t soft) {
  // Only the first raise is recorded, so a later call cannot replace the original limit with an
  // already raised one.
  if (g_raised.load()) return;
  g_started_with.store(soft);
  g_raised.store(true);
}

}  // namespace

// Answers 0 when the limit cannot be read, and the unchanged soft limit when setrlimit refuses.
uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return before;
    remember_started_with(before);
  }
  return limit.rlim_cur;
}

uint64_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur;
}

void restore_descriptor_limit() {
  if (!g_raised.load()) return;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = g_started_with.load();
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace lumtra::process
