// The small command bodies that give the page file, process, hash and network facts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumtra::commands {

// Makes the file at `path` (a link followed) hold exactly `content`; false on any failure, the
// previous file then untouched, and for a path that holds a NUL or names anything but a regular
// file.
bool save_file(const std::string& path, const std::string& content);

// Whether a program named `application` can be found in a folder of `PATH`.
bool is_install(const std::string& application);

// XXH3-64 with seed 42 as 16 upper-case hexadecimal digits.
std::string hash_text(const std::string& content);

// The IPv4 addresses of the interface carrying the default route, or none without such a route.
std::optional<std::vector<std::string>> lan_ip();

}  // namespace lumtra::commands
