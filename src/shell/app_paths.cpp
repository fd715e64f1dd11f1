/*
 * Derives per-user paths: the data home, the app folder inside it, and the web view profile inside
 * that.
 */
#include "shell/app_paths.hpp"

#include <cstdlib>

namespace lumtra::shell {

namespace {

std::filesystem::path data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is used; an empty or relative one falls through to HOME, and to
  // "/" without HOME.
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
}

}  // namespace

std::filesystem::path app_data_dir() { return data_home() / kBundleIdentifier; }

std::filesystem::path web_profile_dir() { return app_data_dir() / "webview"; }

}  // namespace lumtra::shell
