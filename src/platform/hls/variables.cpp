/*
 * Holds the playlist variables set by EXT-X-DEFINE tags and expands {$name} references in text
 * with their values. define is fed tags in order, so a later definition of a name replaces the
 * earlier value. substitute uses whatever has been defined so far. QUERYPARAM definitions take
 * their value from the query given at construction.
 */
#include <algorithm>

#include "platform/hls/hls.hpp"
#include "platform/hls/text.hpp"

namespace lumtra::hls {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name or value of a query as a form decodes it: "+" is a blank, "%XX" the byte XX.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of the first parameter `name` of a query.
std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (true) {
    // Each '&'-separated pair is split at its first '=', and a pair without one has an empty
    // value. Example: query "a=1&b=x+y" with name "b" gives "x y".
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    const std::size_t eq = std::min(pair.find('='), pair.size());
    if (form_decode(pair.substr(0, eq)) == name) {
      return form_decode(pair.substr(std::min(eq + 1, pair.size())));
    }
    if (end == query.size()) return std::nullopt;
    query.remove_prefix(end + 1);
  }
}

}  // namespace

Variables::Variables(std::optional<std::string> query) : query_(std::move(query)) {}

void Variables::define(const Tag& tag) {
  if (tag.name != "EXT-X-DEFINE") return;
  auto attributes = detail::read_attributes(tag.value.value_or(""));
  if (!attributes) return;
  std::optional<std::string> name = find_attribute(*attributes, "NAME");
  std::optional<std::string> value;
  // NAME takes its value from VALUE, and QUERYPARAM looks the name up in the query. IMPORT records
  // the name with no value, and any later reference to a name without a value makes substitution
  // fail.
  if (name) {
    value = find_attribute(*attributes, "VALUE");
  } else if ((name = find_attribute(*attributes, "QUERYPARAM"))) {
    if (query_) value = query_parameter(*query_, *name);
  } else {
    name = find_attribute(*attributes, "IMPORT");
  }
  if (!name) return;
  // Redefining a name keeps its place in the list and replaces its value.
  auto known = std::find_if(values_.begin(), values_.end(),
                            [&name](const auto& variable) { return variable.first == *name; });
  if (known != values_.end()) {
    known->second = std::move(value);
  } else {
    values_.emplace_back(std::move(*name), std::move(value));
  }
}

std::optional<std::string> Variables::substitute(std::string_view text) const {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t open = text.find("{$"); open != std::string_view::npos;
       open = text.find("{$", open + 1)) {
    std::size_t end = open + 2;
    while (end < text.size() && is_name_char(text[end])) ++end;
    // Text that is not a complete {$name} with a non-empty name is left as it is.
    if (end == open + 2 || end == text.size() || text[end] != '}') continue;
    const std::string_view name = text.substr(open + 2, end - open - 2);
    auto known = std::find_if(values_.begin(), values_.end(),
                              [name](const auto& variable) { return variable.first == name; });
    // One unknown or valueless name makes the whole text fail.
    if (known == values_.end() || !known->second) return std::nullopt;
    out.append(text.substr(pos, open - pos));
    out += *known->second;
    pos = end + 1;
    // The next search starts after the closing brace.
    open = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace lumtra::hls
