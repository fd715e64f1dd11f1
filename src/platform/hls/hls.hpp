// Reading and writing HLS playlists (RFC 8216), master and media. The model keeps what a filter
// needs to drop whole entries (renditions, variant streams, segments) and carries every other tag
// through unchanged; comments and blank lines are not kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/expected.hpp"

namespace lumtra::hls {

// One "#NAME" or "#NAME:value" line; `name` has no leading "#".
struct Tag {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const Tag&) const = default;
};

// One NAME=VALUE of an attribute list; `value` is kept as written, quotes included.
struct Attribute {
  std::string name;
  std::string value;
  bool operator==(const Attribute&) const = default;
};

using AttributeList = std::vector<Attribute>;

// The value of the attribute `name`, without the quotes of a quoted string.
std::optional<std::string> find_attribute(const AttributeList& attributes, std::string_view name);

// One EXT-X-MEDIA tag.
struct Rendition {
  AttributeList attributes;
  std::optional<std::string> uri() const { return find_attribute(attributes, "URI"); }
  bool operator==(const Rendition&) const = default;
};

// One EXT-X-STREAM-INF tag with the URI line after it, or one EXT-X-I-FRAME-STREAM-INF tag, whose
// address is its URI attribute.
struct VariantStream {
  bool i_frame = false;
  AttributeList attributes;
  std::string uri_line;  // EXT-X-STREAM-INF only
  std::string uri() const;
  bool operator==(const VariantStream&) const = default;
};

struct MasterPlaylist {
  std::vector<Tag> tags;  // EXT-X-VERSION, EXT-X-INDEPENDENT-SEGMENTS, EXT-X-START, unknown tags
  std::vector<AttributeList> session_data;
  std::vector<AttributeList> session_keys;
  std::vector<Rendition> renditions;
  std::vector<VariantStream> variants;
  bool operator==(const MasterPlaylist&) const = default;
};

// A media segment: the tags that precede its URI line (EXTINF, EXT-X-BYTERANGE, EXT-X-KEY, ...).
struct Segment {
  std::vector<Tag> tags;
  std::string uri;
  bool operator==(const Segment&) const = default;
};

struct MediaPlaylist {
  std::vector<Tag> tags;  // playlist tags, and unknown tags ahead of the first segment
  std::vector<Segment> segments;
  std::vector<Tag> trailing_tags;  // segment tags after the last URI line
  bool end_list = false;
  bool operator==(const MediaPlaylist&) const = default;
};

// The playlist with only the segments at the positions `kept` (ascending), each still playing as
// it did among all of them. A kept segment gets what the removed segments before it set and what
// is written before it no longer gives: the EXT-X-KEY, EXT-X-MAP and EXT-X-BITRATE in force, a
// discontinuity, its program date (the last one before it plus the durations in between) and the
// offset of a byte range that continued a segment not written before it. Tags that describe the
// playlist or its time line (EXT-X-DEFINE, EXT-X-DATERANGE, EXT-X-SKIP, ...) never leave with a
// segment: they move on to the next kept segment, or after the last one.
//
// Segments removed before the first kept one raise EXT-X-MEDIA-SEQUENCE, and the discontinuities
// that leave with them EXT-X-DISCONTINUITY-SEQUENCE, so that a live window keeps its numbers from
// one reload to the next. A segment after a later removal takes a lower number: an identity-format
// key without an IV is written with the number the segment had, since that number was its IV; a
// key is written again only where what a segment needs differs from what is in force.
// EXT-X-START is moved to point at the same instant of the media, or at the start of the next kept
// segment when that instant was removed. EXT-X-VERSION is raised to what the written tags need.
MediaPlaylist keep_segments(MediaPlaylist playlist, const std::vector<std::size_t>& kept);

// The variables of EXT-X-DEFINE tags, for reading addresses as a client does. NAME with VALUE
// defines a value; QUERYPARAM takes the value of that parameter in the query of the playlist's
// own address; IMPORT, which takes a value from a master playlist, defines none here.
class Variables {
 public:
  // `query`: the query of the playlist's address, without "?"; none when it has no address.
  explicit Variables(std::optional<std::string> query = std::nullopt);
  // Takes the definition of an EXT-X-DEFINE tag; other tags are ignored.
  void define(const Tag& tag);
  // `text` with each "{$name}" replaced by its value; none when a name has no value.
  std::optional<std::string> substitute(std::string_view text) const;

 private:
  std::optional<std::string> query_;
  std::vector<std::pair<std::string, std::optional<std::string>>> values_;
};

using Playlist = std::variant<MasterPlaylist, MediaPlaylist>;

// Why a text was refused. Error kind "Tag": the text does not begin with "#EXTM3U". Failure kinds:
// "Attribute" (a malformed attribute list), "Uri" (a URI line or attribute where none may be, or
// one missing). Incomplete: the text ends inside an entry (a tag still waiting for its URI line);
// `needed` stays empty because the number of missing bytes is unknown.
struct ReadError {
  enum class Outcome { Error, Failure, Incomplete };
  Outcome outcome = Outcome::Error;
  std::string kind;
  std::optional<std::size_t> needed;
  bool operator==(const ReadError&) const = default;
};

// The kind is decided by the first line that begins with a tag only one kind carries (a master
// tag: master playlist; a media tag, or no such line: media playlist).
std::expected<Playlist, ReadError> read_playlist(std::string_view text);

// RFC 8216 text, lines ended by "\n": "#EXTM3U" first; renditions before variant streams; each
// segment's tags before its URI line. The text reads back as a playlist of the same kind.
std::string write_playlist(const Playlist& playlist);
std::string write_playlist(const MasterPlaylist& playlist);
std::string write_playlist(const MediaPlaylist& playlist);

}  // namespace lumtra::hls
