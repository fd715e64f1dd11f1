// Bringing text from an address into the page: a whole configuration, or the plain text.
#pragma once

#include <optional>
#include <string>

#include "commands/dispatch.hpp"

namespace lumtra::commands {

// The configuration behind `uri`, parsed, rebased and written as a JSON object. Relative
// addresses are rebased on `uri` when it is a web address, else on `base` when given.
Answer parse_lumtra(const std::string& uri, const std::optional<std::string>& base);

// The text behind `uri`, or "" when it cannot be read.
std::string get_content(const std::string& uri);

// Fetches `url` and writes the body, whatever the status, to `path`; the file is opened only
// once the whole body has arrived.
bool download(const std::string& url, const std::string& path);

}  // namespace lumtra::commands
