// What reading, writing and keeping segments share: the tag names each kind of playlist carries,
// tag and attribute texts, numbers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hls/hls.hpp"

namespace lumtra::hls::detail {

constexpr std::array<std::string_view, 5> kMasterTags = {"EXT-X-STREAM-INF",
                                                         "EXT-X-I-FRAME-STREAM-INF", "EXT-X-MEDIA",
                                                         "EXT-X-SESSION-KEY", "EXT-X-SESSION-DATA"};

constexpr std::array<std::string_view, 13> kMediaTags = {"EXT-X-TARGETDURATION",
                                                         "EXT-X-MEDIA-SEQUENCE",
                                                         "EXT-X-DISCONTINUITY-SEQUENCE",
                                                         "EXT-X-ENDLIST",
                                                         "EXT-X-PLAYLIST-TYPE",
                                                         "EXT-X-I-FRAMES-ONLY",
                                                         "EXTINF",
                                                         "EXT-X-BYTERANGE",
                                                         "EXT-X-DISCONTINUITY",
                                                         "EXT-X-KEY",
                                                         "EXT-X-MAP",
                                                         "EXT-X-PROGRAM-DATE-TIME",
                                                         "EXT-X-DATERANGE"};

// Tags that describe a media playlist as a whole rather than the segment that follows them.
constexpr std::array<std::string_view, 8> kMediaPlaylistTags = {"EXT-X-VERSION",
                                                                "EXT-X-TARGETDURATION",
                                                                "EXT-X-MEDIA-SEQUENCE",
                                                                "EXT-X-DISCONTINUITY-SEQUENCE",
                                                                "EXT-X-PLAYLIST-TYPE",
                                                                "EXT-X-I-FRAMES-ONLY",
                                                                "EXT-X-INDEPENDENT-SEGMENTS",
                                                                "EXT-X-START"};

// Segment tags whose value is an attribute list, checked so a malformed one is refused.
constexpr std::array<std::string_view, 3> kSegmentAttributeTags = {"EXT-X-KEY", "EXT-X-MAP",
                                                                   "EXT-X-DATERANGE"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

enum class Kind { Neither, Master, Media };

// The kind of playlist a line marks when it begins with a tag only that kind carries.
Kind line_kind(std::string_view line);
Kind tag_kind(const Tag& tag);

ReadError failure(std::string kind);

std::expected<AttributeList, ReadError> read_attributes(std::string_view text);

// The attribute `name` of a tag whose value is an attribute list.
std::optional<std::string> tag_attribute(const Tag& tag, std::string_view name);

bool has_tag(const Segment& segment, std::string_view name);

// The last tag `name` among a segment's tags.
const Tag* last_tag(const Segment& segment, std::string_view name);

// Reads the digits at `pos` into `number`; false when there are none or they overflow.
bool read_number(std::string_view text, std::size_t& pos, uint64_t& number);

}  // namespace lumtra::hls::detail
