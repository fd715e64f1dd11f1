// Configuration text to a Source: comment lines are stripped, then the text is read as JSON5,
// and only when that fails, with "//" comments also stripped, as plain JSON.
#pragma once

#include <string>
#include <string_view>

#include "config/records.hpp"
#include "platform/expected.hpp"

namespace lumtra::config {

// The failure message when neither reading gives a Source.
inline constexpr std::string_view kParseFailure = "解析失败, 不是有效的 json/json5 文件.";

// `comment` is the comment character; lines that start with it are removed. When both readings
// fail, writes "json5.parse.error: Error(...)" with the JSON reading's error to stdout. `text` is
// the call's working copy, changed as the comments go: a caller done with its text hands it over
// (moved), one that keeps it passes a copy.
std::expected<Source, std::string> parse_source(std::string text, char32_t comment = U'#');

}  // namespace lumtra::config
