// A strict reader of application/x-www-form-urlencoded query strings, and the UTF-8 test it uses.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::query {

// Plain keys of `text` with their decoded values. Pairs are split at "&", a key ends at its first
// "=" (later ones belong to the value), "+" reads as a blank and "%XX" escapes are decoded; keys
// and values must then be UTF-8. A key given twice is an error. Keys written with brackets
// ("a[b]", up to 5 levels) are nested values: they are not returned, but their top-level name
// may not also appear as a plain key. Brackets count only when written literally, not escaped.
std::expected<std::map<std::string, std::string>, std::string> read_query(std::string_view text);

bool is_utf8(std::string_view bytes);

}  // namespace lumtra::query
