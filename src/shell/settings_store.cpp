#include "shell/settings_store.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/files/replace_file.hpp"
#include "platform/json/json.hpp"

namespace lumtra::shell {

namespace {

// Anything but a readable file holding a JSON object reads as an empty store.
nlohmann::json read_object(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return nlohmann::json::object();
  std::string text;
  try {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
  } catch (const std::exception&) {
    return nlohmann::json::object();
  }
  // The page's values, as its JSON text gives them: a lone surrogate reads as U+FFFD.
  auto value = json::parse_json_tree(text, json::LoneSurrogates::replace);
  return value && value->is_object() ? std::move(*value) : nlohmann::json::object();
}

// Writes `text` beside `file` and renames it over `file` once it is on disk. A new file is the
// user's alone.
std::expected<void, std::string> replace_file(const std::filesystem::path& file,
                                              const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return files::replace_file(file.string(), text, 0600);
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file)
    : file_(std::move(file)), writer_([file = file_](const StoreEntries& entries) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : entries) object[key] = *value;
        return replace_file(file,
                            object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      }) {}

StoreEntries& SettingsStore::entries() {
  if (!entries_) {
    entries_.emplace();
    nlohmann::json read = read_object(file_);
    for (auto entry = read.begin(); entry != read.end(); ++entry) {
      entries_->emplace(entry.key(), std::make_shared<const nlohmann::json>(std::move(*entry)));
    }
  }
  return *entries_;
}

nlohmann::json SettingsStore::get(const std::string& key) {
  auto& all = entries();
  auto found = all.find(key);
  return found == all.end() ? nlohmann::json(nullptr) : *found->second;
}

void SettingsStore::set(const std::string& key, nlohmann::json value) {
  entries()[key] = std::make_shared<const nlohmann::json>(std::move(value));
}

std::expected<void, std::string> SettingsStore::save() { return writer_.write_now(entries()); }

void SettingsStore::save_in_background(StoreWriter::Done done) {
  writer_.write(entries(), std::move(done));
}

SettingsStores::SettingsStores(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::expected<SettingsStore*, std::string> SettingsStores::open(const std::string& name) {
  if (!is_plain_name(name)) return std::unexpected("invalid store name " + name);
  auto [entry, added] = stores_.try_emplace(name, folder_ / name);
  return &entry->second;
}

void SettingsStores::save_all() {
  for (auto& [name, store] : stores_) {
    auto saved = store.save();
    if (!saved) {
      std::cerr << "failed to save store \"" << name << "\" with error " << saved.error()
                << std::endl;
    }
  }
}

}  // namespace lumtra::shell
