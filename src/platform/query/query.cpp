/*
 * Splits a query string at "&", decodes each key and value with decode_component (which also
 * requires UTF-8 through is_utf8), and collects plain keys into a map. Bracketed keys, recognised
 * by nested_key on the raw key, are kept in two sets only so that duplicates and clashes with
 * plain keys can be rejected.
 */
#include "platform/query/query.hpp"

#include <cstdint>
#include <optional>
#include <set>

namespace lumtra::query {
namespace {

constexpr int kMaxDepth = 5;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" as a blank, "%XX" as its byte; a "%" without two hex digits stays as written.
std::expected<std::string, std::string> decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The test i + 2 < size makes sure both hex digits exist; a "%" in the last two positions is
  // copied as is.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  if (!is_utf8(out)) return std::unexpected("invalid UTF-8 in query string");
  return out;
}

// The name before a literal "[", and how many bracket groups follow it; nullopt when the key has
// no well-formed groups and is therefore a plain name.
std::optional<std::pair<std::string_view, int>> nested_key(std::string_view key) {
  // Every character after the name must belong to a "[...]" group: "a[b][c]" gives ("a", 2), while
  // "a[b]c", "a[b" and "[a]" (empty name) are plain names.
  std::size_t open = key.find('[');
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  int depth = 0;
  std::size_t pos = open;
  while (pos < key.size()) {
    if (key[pos] != '[') return std::nullopt;
    std::size_t close = key.find(']', pos);
    if (close == std::string_view::npos) return std::nullopt;
    ++depth;
    pos = close + 1;
  }
  return std::pair{key.substr(0, open), depth};
}

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> read_query(std::string_view text) {
  std::map<std::string, std::string> plain;
  std::set<std::string> nested_names;
  std::set<std::string> nested_keys;
  std::size_t start = 0;
  // The "<=" also reads the part after the last "&"; an empty text or a trailing "&" gives an
  // empty pair, which is skipped.
  while (start <= text.size()) {
    std::size_t end = std::min(text.find('&', start), text.size());
    std::string_view pair = text.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string_view raw_key = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    // The value is decoded even for a nested key, so invalid UTF-8 there fails the whole query.
    auto value = decode_component(raw_value);
    if (!value) return std::unexpected(value.error());
    if (auto nested = nested_key(raw_key)) {
      if (nested->second > kMaxDepth) return std::unexpected("query string nested too deeply");
      auto name = decode_component(nested->first);
      if (!name) return std::unexpected(name.error());
      // Nested keys are compared raw: "a[b]" twice is a duplicate, "a[b]" and "a[c]" are not, and
      // their decoded name must not already be a plain key.
      if (plain.contains(*name) || !nested_keys.insert(std::string(raw_key)).second) {
        return std::unexpected("duplicate field `" + *name + "`");
      }
      nested_names.insert(*name);
      continue;
    }
    auto key = decode_component(raw_key);
    if (!key) return std::unexpected(key.error());
    // The reverse order: a plain key whose name an earlier nested key already used.
    if (nested_names.contains(*key) || !plain.emplace(*key, std::move(*value)).second) {
      return std::unexpected("duplicate field `" + *key + "`");
    }
  }
  return plain;
}

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<uint8_t>(bytes[i]);
    int length;
    uint32_t code;
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF are refused; starting two-byte leads at 0xC2 rules
    // out overlong two-byte forms.
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      code = b & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (int k = 1; k < length; ++k) {
      auto c = static_cast<uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    // For example E0 80 80 gives 0, an overlong form, and ED A0 80 gives 0xD800, a surrogate; both
    // are refused.
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace lumtra::query
