// The page's key-value stores: JSON objects kept in files of the application data folder.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "shell/store_writer.hpp"

namespace lumtra::shell {

// One store file. The file is read at the first operation; a missing or unreadable file, or one
// that does not hold a JSON object, gives an empty store. Not thread-safe: the main thread owns it;
// the file is written on a thread of the store's own.
class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path file);

  // The value, or null when the key is absent.
  nlohmann::json get(const std::string& key);
  void set(const std::string& key, nlohmann::json value);
  // Writes the whole object through a temporary file and a rename, so a crash never leaves a
  // truncated file, and returns once it is written. Saves are written in the order asked.
  std::expected<void, std::string> save();
  // Saves without waiting: `done` runs on the writer's thread once this content, or a newer one,
  // is written (see StoreWriter).
  void save_in_background(StoreWriter::Done done);

  const std::filesystem::path& file() const { return file_; }

 private:
  StoreEntries& entries();

  std::filesystem::path file_;
  std::optional<StoreEntries> entries_;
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
