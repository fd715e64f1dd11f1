#define PCRE2_CODE_UNIT_WIDTH 8
#include "config/parse_source.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/read.hpp"
#include "platform/encoding/decode.hpp"
#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"

namespace lumtra::config {
namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

std::string engine_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// UTF mode with Unicode properties, so that \s is Unicode white space; "." stops only at a
// line feed.
std::expected<Code, std::string> compile(const std::string& pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (!code) return std::unexpected(engine_message(error));
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if unavailable
  return Code(code);
}

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Where the matches are, left to right and without overlap, taken as the engine's global
// substitution takes them (after an empty match, a non-empty one at the same place, else one
// character further on); none when matching fails.
std::optional<std::vector<std::pair<size_t, size_t>>> find_matches(const Code& code,
                                                                   std::string_view text) {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!data) return std::nullopt;
  std::vector<std::pair<size_t, size_t>> found;
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  size_t offset = 0;
  uint32_t options = 0;
  for (;;) {
    int rc = pcre2_match(code.get(), subject, text.size(), offset, options | PCRE2_NO_UTF_CHECK,
                         data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (options == 0 || offset >= text.size()) break;
      ++offset;
      while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
        ++offset;
      }
      options = 0;
      continue;
    }
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* range = pcre2_get_ovector_pointer(data.get());
    if (range[1] > range[0]) found.emplace_back(range[0], range[1]);
    offset = range[1];
    options = range[0] == range[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return found;
}

// Every match removed, in place (the text only shrinks); unchanged when matching fails.
void remove_matches(const Code& code, std::string& text) {
  auto found = find_matches(code, text);
  if (!found || found->empty()) return;
  size_t write = found->front().first;
  for (size_t i = 0; i < found->size(); ++i) {
    size_t keep_from = (*found)[i].second;
    size_t keep_to = i + 1 < found->size() ? (*found)[i + 1].first : text.size();
    // Forward copy of a later part onto an earlier place: overlapping is fine.
    std::copy(text.begin() + keep_from, text.begin() + keep_to, text.begin() + write);
    write += keep_to - keep_from;
  }
  text.resize(write);
}

std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The patterns need a valid UTF-8 subject; malformed bytes become U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = json::utf8_sequence_length(text, i)) {
      out.append(text.data() + i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The first syntax error of a JSON text, read through without building a tree: a long malformed
// text costs no memory beyond itself.
std::optional<json::Error> json_syntax_error(std::string_view text) {
  json::Reader reader(text, json::Dialect::json, json::Json5Numbers::lenient);
  auto read = [&]() -> std::expected<void, json::ReadError> {
    auto token = reader.value();
    if (!token) return std::unexpected(token.error());
    if (auto rest = reader.close_to(0); !rest) return rest;
    return reader.finish();
  }();
  if (read) return std::nullopt;
  json::Position at = json::position_of(text, read.error().offset);
  return json::Error{std::move(read.error().message), at.line, at.column};
}

void print_json_error(const json::Error& error) {
  std::string line = "json5.parse.error: " + json::debug_form(error) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::expected<Source, std::string> parse_source(std::string text, char32_t comment) {
  std::string c = utf8(comment);
  auto pattern_a = compile("^" + c + ".*");
  if (!pattern_a) return std::unexpected(pattern_a.error());
  if (!encoding::is_utf8(text)) text = valid_utf8(text);
  remove_matches(*pattern_a, text);
  auto pattern_b = compile("\n" + c + ".*");
  if (!pattern_b) return std::unexpected(pattern_b.error());
  remove_matches(*pattern_b, text);

  if (auto source = read_source_text(text, ReadingSource::json5_text)) return std::move(*source);

  auto pattern_c = compile("^//.*");
  auto pattern_d = compile("\\s+//.*");
  if (!pattern_c || !pattern_d) return std::unexpected(std::string(kParseFailure));
  remove_matches(*pattern_c, text);
  remove_matches(*pattern_d, text);

  auto source = read_source_text(text, ReadingSource::json_text);
  if (source) return std::move(*source);
  // Reading stops at the first problem, which may be one of the records; a syntax error anywhere
  // in the text is the one reported all the same.
  if (auto error = json_syntax_error(text)) {
    print_json_error(*error);
  } else {
    json::Position at = json::position_of(text, source.error().offset);
    print_json_error(json::Error{source.error().message, at.line, at.column});
  }
  return std::unexpected(std::string(kParseFailure));
}

}  // namespace lumtra::config
