// Writes a store's successive contents on a thread of its own, so the window never waits for
// the disk.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/expected.hpp"

namespace lumtra::shell {

// A store's entries, each value shared: handing them to the writer copies no value, so the main
// thread never copies megabytes to save them.
using StoreEntries = std::map<std::string, std::shared_ptr<const nlohmann::json>>;

class StoreWriter {
 public:
  using Result = std::expected<void, std::string>;
  using Write = std::function<Result(const StoreEntries&)>;
  using Done = std::function<void(const Result&)>;

  explicit StoreWriter(Write write);
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;
  // Writes what was asked before, then stops the thread.
  ~StoreWriter();

  // Writes `content` after what is being written now. A content still waiting its turn gives way
  // to this one. `done` runs on the writer's thread with the result of the write that put this
  // content, or a newer one, on disk.
  void write(StoreEntries content, Done done);
  // Writes `content` as `write` does and returns the result once it is on disk.
  Result write_now(StoreEntries content);

 private:
  Result write_safely(const StoreEntries& content);
  void run();

  Write write_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::optional<StoreEntries> next_;
  std::vector<Done> next_done_;
  bool stopping_ = false;
  std::thread thread_;  // started by the first write
};

}  // namespace lumtra::shell
