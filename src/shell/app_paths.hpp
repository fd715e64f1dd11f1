// Where the program keeps its per-user files.
#pragma once

#include <filesystem>

namespace lumtra::shell {

// Names the per-user data folder.
inline constexpr const char* kBundleIdentifier = "org.lumtra.feeder";

// $XDG_DATA_HOME (default ~/.local/share) joined with the bundle identifier.
std::filesystem::path app_data_dir();

// The web view's own profile (local storage, cookies): the same folder on every run.
std::filesystem::path web_profile_dir();

}  // namespace lumtra::shell
