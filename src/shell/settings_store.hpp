// The page's key-value stores: JSON objects kept in files of the application data folder.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "platform/json/json.hpp"
#include "shell/store_writer.hpp"

namespace lumtra::shell {

// One store file. The file is read at the first operation; a missing or unreadable file, or one
// that does not hold a JSON object, gives an empty store. A file that was there but could not be
// read is moved aside (to its name with ".unreadable" added) by the first save, never written
// over. Not thread-safe: the main thread owns it; the file is written on a thread of the store's
// own.
class SettingsStore {
 public:
  // The deepest value a store keeps: the file nests each value one level deeper, and must stay
  // within what its reader reads.
  static constexpr int kMaxValueDepth = json::kMaxDepth - 1;

  explicit SettingsStore(std::filesystem::path file);

  // The value, or null when the key is absent.
  nlohmann::json get(const std::string& key);
  // Refuses a value nested deeper than kMaxValueDepth, keeping the one the key held.
  std::expected<void, std::string> set(const std::string& key, nlohmann::json value);
  // Writes the whole object through a temporary file and a rename, so a crash never leaves a
  // truncated file, and returns once it is written. Saves are written in the order asked.
  std::expected<void, std::string> save();
  // Saves without waiting: `done` runs on the writer's thread once this content, or a newer one,
  // is written (see StoreWriter).
  void save_in_background(StoreWriter::Done done);

  const std::filesystem::path& file() const { return file_; }

 private:
  StoreEntries& entries();
  StoreWriter::Result write_file(const StoreEntries& entries);

  std::filesystem::path file_;
  std::optional<StoreEntries> entries_;
  // Set by the first read when the file was there but could not be read; from then on only the
  // writer's thread uses it, clearing it once the file is moved aside.
  bool keep_aside_ = false;
  StoreWriter writer_;  // last: its thread stops before the members above go
};

// The stores the page opened, by the name it gave.
class SettingsStores {
 public:
  explicit SettingsStores(std::filesystem::path folder);

  // A store by its plain file name; names with a folder part are refused.
  std::expected<SettingsStore*, std::string> open(const std::string& name);
  // Saves every opened store; each failure is one line on standard error.
  void save_all();

 private:
  std::filesystem::path folder_;
  std::map<std::string, SettingsStore> stores_;
};

}  // namespace lumtra::shell
