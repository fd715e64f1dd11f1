#include "shell/services.hpp"

#include <glib.h>

#include <filesystem>
#include <regex>

namespace lumtra::shell {

bool url_may_open(const std::string& url) {
  static const std::regex allowed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(url, allowed);
}

std::string folder_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

bool spawn_program(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& working_dir) {
  if (program.empty()) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib reaps the child itself, so nothing is left behind.
  gboolean started = g_spawn_async(working_dir ? working_dir->c_str() : nullptr, argv.data(),
                                   nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return started;
}

}  // namespace lumtra::shell
