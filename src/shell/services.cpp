/*
 * Reads the page's JSON arguments for the file dialog and `spawn` services into typed options,
 * refusing the first value of a wrong kind with a message that names its full key path, such as
 * `filters[0].extensions[2]`. `given` treats absent and null alike, `texts` and `file_filter` are
 * the nested readers the option readers build on, and `wrong_kind` formats every refusal. The file
 * also decides which URLs may open, takes a path's folder, and starts programs without a shell,
 * restoring the descriptor limit in the child.
 */
#include "shell/services.hpp"

#include <glib.h>

#include <filesystem>
#include <string_view>

#include "config/read.hpp"
#include "platform/process/descriptors.hpp"

namespace lumtra::shell {

namespace {

using nlohmann::json;

template <typename T>
using Read = std::expected<T, std::string>;

// The value a key holds; none when it is absent or null.
const json* given(const json& object, std::string_view key) {
  auto found = object.find(key);
  // Null counts as not given, so `"cwd": null` leaves `cwd` unset rather than being refused.
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::unexpected<std::string> wrong_kind(std::string_view service, std::string_view key,
                                        const json& value, std::string_view expected) {
  return std::unexpected(
      "invalid args `" + std::string(key) + "` for service `" + std::string(service) +
      "`: invalid type: " + config::describe_value(value) + ", expected " + std::string(expected));
}

// A list of texts; none given reads as an empty list.
Read<std::vector<std::string>> texts(std::string_view service, const std::string& key,
                                     const json* value) {
  std::vector<std::string> out;
  if (!value) return out;
  if (!value->is_array()) return wrong_kind(service, key, *value, "a sequence");
  for (size_t i = 0; i < value->size(); ++i) {
    const json& element = (*value)[i];
    if (!element.is_string()) {
      // The element's index joins the key, so a number at index 2 of `args` is reported as
      // `args[2]`.
      return wrong_kind(service, key + "[" + std::to_string(i) + "]", element, "a string");
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

Read<FileFilter> file_filter(std::string_view service, const std::string& key, const json& value) {
  if (!value.is_object()) return wrong_kind(service, key, value, "a map");
  FileFilter filter;
  if (const json* name = given(value, "name")) {
    if (!name->is_string()) return wrong_kind(service, key + ".name", *name, "a string");
    filter.name = name->get<std::string>();
  }
  // Absent or null `extensions` give an empty list, not a refusal.
  auto extensions = texts(service, key + ".extensions", given(value, "extensions"));
  if (!extensions) return std::unexpected(extensions.error());
  filter.extensions = std::move(*extensions);
  return filter;
}

}  // namespace

Read<FileDialogOptions> read_file_dialog_options(std::string_view service, const json& args) {
  FileDialogOptions options;
  if (const json* multiple = given(args, "multiple")) {
    if (!multiple->is_boolean()) return wrong_kind(service, "multiple", *multiple, "a boolean");
    options.multiple = multiple->get<bool>();
  }
  if (const json* filters = given(args, "filters")) {
    if (!filters->is_array()) return wrong_kind(service, "filters", *filters, "a sequence");
    for (size_t i = 0; i < filters->size(); ++i) {
      // Each filter's key carries its index, so errors nest as `filters[1].name`.
      auto filter = file_filter(service, "filters[" + std::to_string(i) + "]", (*filters)[i]);
      if (!filter) return std::unexpected(filter.error());
      options.filters.push_back(std::move(*filter));
    }
  }
  return options;
}

Read<SpawnOptions> read_spawn_options(const json& args) {
  SpawnOptions options;
  auto texts_given = texts("spawn", "args", given(args, "args"));
  if (!texts_given) return std::unexpected(texts_given.error());
  options.args = std::move(*texts_given);
  if (const json* cwd = given(args, "cwd")) {
    if (!cwd->is_string()) return wrong_kind("spawn", "cwd", *cwd, "a string");
    options.cwd = cwd->get<std::string>();
  }
  return options;
}

// What ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ finds, without a regex: std::regex recurses
// once per character and overflows the stack on a long text.
bool url_may_open(const std::string& url) {
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    const size_t at = scheme.size();
    return at + 1 < url.size() && word(url[at]) && url[at + 1] != '\n' && url[at + 1] != '\r';
  }
  return false;
}

std::string folder_of(const std::string& path) {
  // "/music/a.mp3" gives "/music"; a bare "a.mp3" has no parent and gives "".
  return std::filesystem::path(path).parent_path().string();
}

namespace {

// Runs in the child before its exec: the player gets the descriptor limit the program was started
// with, not the one raised for the server.
void restore_limit_in_child(gpointer) { process::restore_descriptor_limit(); }

}  // namespace

bool spawn_program(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& working_dir) {
  if (program.empty()) return false;
  std::vector<char*> argv;
  // argv[0] is the program itself; the array borrows the strings, which outlive the call, and ends
  // with the null terminator `g_spawn_async` requires.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib reaps the child itself, so nothing is left behind.
  gboolean started =
      g_spawn_async(working_dir ? working_dir->c_str() : nullptr, argv.data(), nullptr,
                    G_SPAWN_SEARCH_PATH, restore_limit_in_child, nullptr, nullptr, &error);
  // The error's message is dropped; callers learn only whether the start succeeded.
  if (error) g_error_free(error);
  return started;
}

}  // namespace lumtra::shell
