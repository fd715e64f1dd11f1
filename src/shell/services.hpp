// Shell services the page uses beside the command table that need no display.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumtra::shell {

// Only mail, telephone and web addresses may go to the default browser.
bool url_may_open(const std::string& url);

// The folder part of a path ("" when it has none).
std::string folder_of(const std::string& path);

// Starts `program` (a full path, or a name looked up on PATH) as a process of its own with
// `args` as its argument list and no shell; answers whether it started.
bool spawn_program(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<std::string>& working_dir);

}  // namespace lumtra::shell
