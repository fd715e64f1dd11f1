#include "shell/store_writer.hpp"

#include <pthread.h>
#include <sched.h>

#include <future>

namespace lumtra::shell {

StoreWriter::StoreWriter(Write write) : write_(std::move(write)) {}

StoreWriter::~StoreWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  asked_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StoreWriter::write(StoreEntries content, Done done) {
  {
    std::lock_guard lock(mutex_);
    next_ = std::move(content);
    next_done_.push_back(std::move(done));
    if (!thread_.joinable()) thread_ = std::thread(&StoreWriter::run, this);
  }
  asked_.notify_one();
}

StoreWriter::Result StoreWriter::write_now(StoreEntries content) {
  std::promise<Result> written;
  auto result = written.get_future();
  write(std::move(content), [&written](const Result& outcome) { written.set_value(outcome); });
  return result.get();
}

// An exception must not end the process from the writer's thread.
StoreWriter::Result StoreWriter::write_safely(const StoreEntries& content) {
  try {
    return write_(content);
  } catch (const std::exception& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

void StoreWriter::run() {
  // A batch thread does not preempt the one that woke it: the window's thread, which asked for
  // the write, keeps its processor and goes on painting.
  sched_param no_priority{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &no_priority);
  std::unique_lock lock(mutex_);
  while (true) {
    asked_.wait(lock, [this] { return next_ || stopping_; });
    if (!next_) return;
    StoreEntries content = std::move(*next_);
    next_.reset();
    std::vector<Done> done = std::move(next_done_);
    next_done_.clear();
    lock.unlock();
    Result result = write_safely(content);
    for (auto& callback : done) callback(result);
    lock.lock();
  }
}

}  // namespace lumtra::shell
