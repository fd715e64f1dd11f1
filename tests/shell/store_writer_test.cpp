#include "shell/store_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "shell/settings_store.hpp"
#include "support/temp_folder.hpp"

namespace lumtra::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Contents of one entry "k", as the tests write them.
StoreEntries content(json value) { return {{"k", std::make_shared<const json>(std::move(value))}}; }

// A disk that records what it was given and on which thread, and that holds every write made
// off the test's thread until it is opened.
class FakeDisk {
 public:
  StoreWriter::Result write(const StoreEntries& entries) {
    const json& content = *entries.at("k");
    std::unique_lock lock(mutex_);
    written_.push_back(content);
    on_test_thread_ = on_test_thread_ || std::this_thread::get_id() == test_thread_;
    changed_.notify_all();
    if (std::this_thread::get_id() != test_thread_) {
      changed_.wait(lock, [this] { return open_; });
    }
    if (content == "bad") return std::unexpected(std::string("disk full"));
    return {};
  }
  void wait_for_writes(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_.size() >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<json> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  bool wrote_on_test_thread() {
    std::lock_guard lock(mutex_);
    return on_test_thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> written_;
  bool open_ = false;
  bool on_test_thread_ = false;
  std::thread::id test_thread_ = std::this_thread::get_id();
};

// What each caller heard: how many writes the disk had seen, the last of them, and the result.
struct Heard {
  size_t writes;
  json last;
  bool ok;
  bool operator==(const Heard&) const = default;
  friend void PrintTo(const Heard& heard, std::ostream* out) {
    *out << "{writes " << heard.writes << ", last " << heard.last << ", ok " << heard.ok << "}";
  }
};

TEST(StoreWriterTest, WritesOffTheCallersThreadInOrderAndLetsTheNewestWaitingContentWin) {
  FakeDisk disk;
  std::mutex mutex;
  std::map<int, Heard> heard;
  {
    StoreWriter writer([&disk](const StoreEntries& entries) { return disk.write(entries); });
    auto listen = [&](int caller) {
      return [&, caller](const StoreWriter::Result& result) {
        auto written = disk.written();
        std::lock_guard lock(mutex);
        heard[caller] = {written.size(), written.back(), result.has_value()};
      };
    };
    writer.write(content(1), listen(1));
    disk.wait_for_writes(1);
    // Asked while 1 is being written: only the newest of them is written after it.
    writer.write(content(2), listen(2));
    writer.write(content("bad"), listen(3));
    writer.write(content(4), listen(4));
    {
      std::lock_guard lock(mutex);
      EXPECT_TRUE(heard.empty());
    }
    disk.open();
  }  // the writer writes what was asked before it goes
  EXPECT_FALSE(disk.wrote_on_test_thread());
  EXPECT_EQ(disk.written(), (std::vector<json>{1, 4}));
  std::map<int, Heard> expected = {
      {1, {1, 1, true}}, {2, {2, 4, true}}, {3, {2, 4, true}}, {4, {2, 4, true}}};
  EXPECT_EQ(heard, expected);
}

TEST(StoreWriterTest, AFailedWriteFailsEveryCallerItStoodFor) {
  FakeDisk disk;
  disk.open();
  StoreWriter writer([&disk](const StoreEntries& entries) { return disk.write(entries); });
  auto failed = writer.write_now(content("bad"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_TRUE(writer.write_now(content(2)));
  EXPECT_EQ(disk.written(), (std::vector<json>{"bad", 2}));
}

class StoreOnDiskTest : public ::testing::Test {
 protected:
  std::string read(const std::string& name) { return test::read_file(folder_ / name); }

  test::TempFolder folder_;
};

// The window's close saves every store: what is on disk then is the last content set, whatever
// background saves were still under way.
TEST_F(StoreOnDiskTest, SavingAllLeavesTheLastContentOnDisk) {
  SettingsStores stores(folder_.path());
  SettingsStore* store = *stores.open(".settings.dat");
  std::mutex mutex;
  std::vector<bool> results;
  for (int i = 0; i < 50; ++i) {
    store->set("LUMTRA_SOURCE", std::string(10000, 'a') + std::to_string(i));
    store->save_in_background([&](const StoreWriter::Result& result) {
      std::lock_guard lock(mutex);
      results.push_back(result.has_value());
    });
  }
  store->set("LUMTRA_MERGIN_SOURCE", "set, never saved");
  stores.save_all();
  EXPECT_EQ(json::parse(read(".settings.dat")),
            json({{"LUMTRA_SOURCE", std::string(10000, 'a') + "49"},
                  {"LUMTRA_MERGIN_SOURCE", "set, never saved"}}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(results, std::vector<bool>(50, true));
}

TEST_F(StoreOnDiskTest, ABackgroundSaveThatCannotWriteReportsWhy) {
  fs::create_directory(folder_ / "taken.dat");  // a folder where the file should go
  SettingsStore store(folder_ / "taken.dat");
  store.set("k", 1);
  std::promise<StoreWriter::Result> heard;
  store.save_in_background([&](const StoreWriter::Result& result) { heard.set_value(result); });
  auto result = heard.get_future().get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (folder_ / "taken.dat").string() + ": not a regular file");
}

}  // namespace
}  // namespace lumtra::shell
