/*
 * Helpers shared by reading, writing and keeping segments: which kind of playlist a tag marks,
 * splitting attribute lists, finding a segment's tags and reading decimal numbers. read_attributes
 * does the splitting that tag_attribute and the readers reuse. Values keep their quotes until
 * find_attribute strips them.
 */
#include "platform/hls/text.hpp"

#include <charconv>

namespace lumtra::hls::detail {
namespace {

template <std::size_t N>
bool begins_with_one_of(std::string_view line, const std::array<std::string_view, N>& names) {
  // Matching is by prefix, so a name followed by ':' and a value still counts.
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  return std::any_of(names.begin(), names.end(),
                     [line](std::string_view name) { return line.starts_with(name); });
}

}  // namespace

// The kind of playlist a line marks when it begins with a tag only that kind carries. Media tags
// are looked at first: EXT-X-MEDIA-SEQUENCE begins with the master tag EXT-X-MEDIA.
Kind line_kind(std::string_view line) {
  if (begins_with_one_of(line, kMediaTags)) return Kind::Media;
  if (begins_with_one_of(line, kMasterTags)) return Kind::Master;
  return Kind::Neither;
}

// The '#' is added back so that a parsed tag is judged like a raw line.
Kind tag_kind(const Tag& tag) { return line_kind("#" + tag.name); }

ReadError failure(std::string kind) {
  return ReadError{ReadError::Outcome::Failure, std::move(kind), std::nullopt};
}

// Example: METHOD=AES-128,URI="k,1" gives METHOD with AES-128 and URI with "k,1", quotes kept; a
// quoted value may hold commas. A name must be non-empty and hold no comma or quote. After each
// value only a comma or the end may follow.
std::expected<AttributeList, ReadError> read_attributes(std::string_view text) {
  AttributeList attributes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos) return std::unexpected(failure("Attribute"));
    std::string_view name = text.substr(pos, eq - pos);
    if (name.empty() || name.find_first_of(",\"") != std::string_view::npos) {
      return std::unexpected(failure("Attribute"));
    }
    pos = eq + 1;
    std::size_t end;
    if (pos < text.size() && text[pos] == '"') {
      std::size_t close = text.find('"', pos + 1);
      if (close == std::string_view::npos) return std::unexpected(failure("Attribute"));
      end = close + 1;
    } else {
      end = std::min(text.find(',', pos), text.size());
    }
    attributes.push_back({std::string(name), std::string(text.substr(pos, end - pos))});
    pos = end;
    // A single trailing comma ends the loop without an error.
    if (pos < text.size()) {
      if (text[pos] != ',') return std::unexpected(failure("Attribute"));
      ++pos;
    }
  }
  return attributes;
}

std::optional<std::string> tag_attribute(const Tag& tag, std::string_view name) {
  // An unreadable list answers none, the same as an absent attribute.
  auto attributes = read_attributes(tag.value.value_or(""));
  if (!attributes) return std::nullopt;
  return find_attribute(*attributes, name);
}

bool has_tag(const Segment& segment, std::string_view name) {
  return std::any_of(segment.tags.begin(), segment.tags.end(),
                     [name](const Tag& tag) { return tag.name == name; });
}

const Tag* last_tag(const Segment& segment, std::string_view name) {
  // The search runs from the end, so a later tag of the name overrides an earlier one.
  for (auto tag = segment.tags.rbegin(); tag != segment.tags.rend(); ++tag) {
    if (tag->name == name) return &*tag;
  }
  return nullptr;
}

bool read_number(std::string_view text, std::size_t& pos, uint64_t& number) {
  const char* begin = text.data() + pos;
  auto [end, error] = std::from_chars(begin, text.data() + text.size(), number);
  // std::from_chars reports overflow as an error, and pos moves only on success.
  if (error != std::errc() || end == begin) return false;
  pos += end - begin;
  return true;
}

}  // namespace lumtra::hls::detail
