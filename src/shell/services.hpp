// Shell services the page uses beside the command table that need no display.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace lumtra::shell {

// Only mail, telephone and web addresses may go to the default browser.
bool url_may_open(const std::string& url);

// The folder part of a path ("" when it has none).
std::string folder_of(const std::string& path);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
};

// A file dialog's options as the page gives them: `multiple` a boolean, `filters` a list of
// {name, extensions}; what is absent or null is not given. A value of another kind is refused,
// naming it: "invalid args `filters[0].name` for service `dialog_open`: invalid type: integer
// `5`, expected a string".
std::expected<FileDialogOptions, std::string> read_file_dialog_options(std::string_view service,
                                                                       const nlohmann::json& args);

struct SpawnOptions {
  std::vector<std::string> args;
  std::optional<std::string> cwd;
};

// `spawn`'s `args` (a list of texts) and `cwd` (a text), refused as the dialog options are.
std::expected<SpawnOptions, std::string> read_spawn_options(const nlohmann::json& args);

// Starts `program` (a full path, or a name looked up on PATH) as a process of its own with
// `args` as its argument list and no shell; answers whether it started.
bool spawn_program(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& working_dir);

}  // namespace lumtra::shell
