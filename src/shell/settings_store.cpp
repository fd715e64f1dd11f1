#include "shell/settings_store.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/files/replace_file.hpp"
#include "platform/json/json.hpp"

namespace lumtra::shell {

namespace {

// What a store file holds; `unreadable` when it is there but reads as no JSON object (a read
// error, a damaged or foreign text, a value nested too deep), so that writing over it would lose
// what it held. An empty file holds nothing to lose.
struct FileContent {
  nlohmann::json object = nlohmann::json::object();
  bool unreadable = false;
};

FileContent read_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad()) return {.unreadable = true};
  if (text.empty()) return {};
  // The page's values, as its JSON text gives them: a lone surrogate reads as U+FFFD.
  auto value = json::parse_json_tree(text, json::LoneSurrogates::replace);
  if (!value || !value->is_object()) return {.unreadable = true};
  return {.object = std::move(*value)};
}

// Moves `file` to the first free name of "<name>.unreadable", "<name>.unreadable-2", ... beside
// it. A file gone meanwhile has nothing left to keep.
std::expected<void, std::string> keep_aside(const std::filesystem::path& file) {
  constexpr int kMaxAsideNames = 100;
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    std::filesystem::path aside = file;
    aside += n == 1 ? ".unreadable" : ".unreadable-" + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
    std::filesystem::rename(file, aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return std::unexpected("cannot move the unreadable " + file.string() +
                             " aside: " + ec.message());
    }
    return {};
  }
  return std::unexpected("cannot move the unreadable " + file.string() +
                         " aside: no free name left");
}

// Whether `value` nests arrays and objects more than `levels` deep. Looks no deeper than that, so
// it recurses at most `levels` + 1 times whatever it is given.
bool nests_deeper_than(const nlohmann::json& value, int levels) {
  if (!value.is_structured()) return false;
  if (levels == 0) return true;
  for (const auto& element : value) {
    if (nests_deeper_than(element, levels - 1)) return true;
  }
  return false;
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
    : file_(std::move(file)),
      writer_([this](const StoreEntries& entries) { return write_file(entries); }) {}

StoreEntries& SettingsStore::entries() {
  if (!entries_) {
    entries_.emplace();
    FileContent read = read_file(file_);
    keep_aside_ = read.unreadable;
    for (auto entry = read.object.begin(); entry != read.object.end(); ++entry) {
      entries_->emplace(entry.key(), std::make_shared<const nlohmann::json>(std::move(*entry)));
    }
  }
  return *entries_;
}

// On the writer's thread.
StoreWriter::Result SettingsStore::write_file(const StoreEntries& entries) {
  if (keep_aside_) {
    auto kept = keep_aside(file_);
    if (!kept) return kept;
    keep_aside_ = false;
  }
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : entries) object[key] = *value;
  return replace_file(file_, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json SettingsStore::get(const std::string& key) {
  auto& all = entries();
  auto found = all.find(key);
  return found == all.end() ? nlohmann::json(nullptr) : *found->second;
}

std::expected<void, std::string> SettingsStore::set(const std::string& key, nlohmann::json value) {
  if (nests_deeper_than(value, kMaxValueDepth)) {
    return std::unexpected("a value nested deeper than " + std::to_string(kMaxValueDepth) +
                           " levels cannot be stored");
  }
  entries()[key] = std::make_shared<const nlohmann::json>(std::move(value));
  return {};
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
