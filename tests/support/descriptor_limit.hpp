// A test that starts as if the program had been started with a low soft descriptor limit, raised
// as the program raises it at start-up; the limit found is put back when the test ends.
#pragma once

#include <sys/resource.h>

#include "platform/process/descriptors.hpp"

namespace lumtra::test {

class StartedWithSoftLimit {
 public:
  explicit StartedWithSoftLimit(rlim_t soft) {
    if (::getrlimit(RLIMIT_NOFILE, &before_) != 0 || before_.rlim_max <= soft) return;
    rlimit started = before_;
    started.rlim_cur = soft;
    ready_ = ::setrlimit(RLIMIT_NOFILE, &started) == 0 &&
             process::raise_descriptor_limit() == before_.rlim_max;
  }
  ~StartedWithSoftLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
  StartedWithSoftLimit(const StartedWithSoftLimit&) = delete;
  StartedWithSoftLimit& operator=(const StartedWithSoftLimit&) = delete;

  // False when the hard limit leaves no room above `soft`, or the limits could not be set.
  bool ready() const { return ready_; }
  rlim_t raised() const { return before_.rlim_max; }

 private:
  rlimit before_{};
  bool ready_ = false;
};

}  // namespace lumtra::test
