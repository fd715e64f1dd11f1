/*
 * Turns playlist text into a master or a media playlist. read_playlist checks the #EXTM3U header
 * and splits the rest into trimmed lines, leaving out blank ones. The first line carrying a tag
 * that only one kind of playlist has chooses read_master or read_media; with no such line the text
 * is read as a media playlist. Both readers walk the lines once, holding tags that wait for a URI
 * line and attaching them when it comes. Text that ends while a stream or segment still waits for
 * its URI answers Incomplete rather than a failure.
 */
#include <algorithm>

#include "platform/hls/hls.hpp"
#include "platform/hls/text.hpp"

namespace lumtra::hls {
namespace {

using namespace detail;

constexpr std::string_view kHeader = "#EXTM3U";

ReadError incomplete() { return ReadError{ReadError::Outcome::Incomplete, "", std::nullopt}; }

// Carriage returns are dropped too, so text with CRLF line ends reads like text with LF ends.
std::string_view trim_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// The lines after the "#EXTM3U" line, blank lines left out.
std::vector<std::string_view> body_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Starting at the first newline skips the header line, and text without a newline yields no
  // lines. The last line runs to the end of the text, because substr with npos takes the rest.
  std::size_t start = text.find('\n');
  while (start != std::string_view::npos) {
    ++start;
    std::size_t end = text.find('\n', start);
    std::string_view line = trim_end(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end;
  }
  return lines;
}

bool is_tag(std::string_view line) { return line.starts_with("#EXT"); }

Tag read_tag(std::string_view line) {
  // The leading '#' is dropped and the value is split at the first colon only, so a value such as
  // a date keeps its own colons. A tag without a colon gets no value.
  line.remove_prefix(1);
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Tag{std::string(line), std::nullopt};
  return Tag{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

std::string_view tag_name(std::string_view line) {
  line.remove_prefix(1);
  return line.substr(0, line.find(':'));
}

std::expected<AttributeList, ReadError> read_tag_attributes(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return AttributeList{};
  return read_attributes(line.substr(colon + 1));
}

bool is_master(const std::vector<std::string_view>& lines) {
  for (std::string_view line : lines) {
    Kind kind = line_kind(line);
    if (kind != Kind::Neither) return kind == Kind::Master;
  }
  return false;
}

std::expected<MasterPlaylist, ReadError> read_master(const std::vector<std::string_view>& lines) {
  MasterPlaylist playlist;
  std::optional<AttributeList> pending_stream;
  for (std::string_view line : lines) {
    if (!is_tag(line)) {
      if (line.starts_with('#')) continue;  // a comment
      // A URI line is accepted only right after EXT-X-STREAM-INF. A URI line without one before
      // it, or a second EXT-X-STREAM-INF before a URI, is a Uri failure.
      if (!pending_stream) return std::unexpected(failure("Uri"));
      playlist.variants.push_back({false, std::move(*pending_stream), std::string(line)});
      pending_stream.reset();
      continue;
    }
    std::string_view name = tag_name(line);
    if (name == "EXT-X-MEDIA" || name == "EXT-X-STREAM-INF" || name == "EXT-X-I-FRAME-STREAM-INF" ||
        name == "EXT-X-SESSION-DATA" || name == "EXT-X-SESSION-KEY") {
      auto attributes = read_tag_attributes(line);
      if (!attributes) return std::unexpected(attributes.error());
      if (name == "EXT-X-MEDIA") {
        playlist.renditions.push_back({std::move(*attributes)});
      } else if (name == "EXT-X-STREAM-INF") {
        if (pending_stream) return std::unexpected(failure("Uri"));
        pending_stream = std::move(*attributes);
      } else if (name == "EXT-X-I-FRAME-STREAM-INF") {
        if (!find_attribute(*attributes, "URI")) return std::unexpected(failure("Uri"));
        playlist.variants.push_back({true, std::move(*attributes), ""});
      } else if (name == "EXT-X-SESSION-DATA") {
        playlist.session_data.push_back(std::move(*attributes));
      } else {
        playlist.session_keys.push_back(std::move(*attributes));
      }
    } else if (name != "EXTM3U") {
      // Every other tag, media tags included, is kept in order among the playlist's own tags.
      playlist.tags.push_back(read_tag(line));
    }
  }
  if (pending_stream) return std::unexpected(incomplete());
  return playlist;
}

std::expected<MediaPlaylist, ReadError> read_media(const std::vector<std::string_view>& lines) {
  MediaPlaylist playlist;
  std::vector<Tag> pending;
  for (std::string_view line : lines) {
    if (!is_tag(line)) {
      if (line.starts_with('#')) continue;  // a comment
      playlist.segments.push_back({std::move(pending), std::string(line)});
      pending.clear();
      continue;
    }
    std::string_view name = tag_name(line);
    if (name == "EXTM3U") continue;
    if (name == "EXT-X-ENDLIST") {
      playlist.end_list = true;
    } else if (contains(kMediaPlaylistTags, name)) {
      playlist.tags.push_back(read_tag(line));
    } else if (!contains(kMediaTags, name) && playlist.segments.empty() && pending.empty()) {
      playlist.tags.push_back(read_tag(line));  // an unknown tag in the playlist's head
    } else {
      // The list is parsed only so that a malformed one is refused; the tag itself is kept as read
      // text.
      if (contains(kSegmentAttributeTags, name)) {
        auto attributes = read_tag_attributes(line);
        if (!attributes) return std::unexpected(attributes.error());
      }
      pending.push_back(read_tag(line));
    }
  }
  // Tags left after the last URI line stay as trailing tags, unless an EXTINF among them shows a
  // segment whose URI has not come yet.
  bool waiting_for_uri =
      std::any_of(pending.begin(), pending.end(), [](const Tag& t) { return t.name == "EXTINF"; });
  if (waiting_for_uri) return std::unexpected(incomplete());
  playlist.trailing_tags = std::move(pending);
  return playlist;
}

}  // namespace

// Values keep their quotes as read; a value that both starts and ends with '"' is handed back
// without them. The first attribute of the name wins.
std::optional<std::string> find_attribute(const AttributeList& attributes, std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (attribute.name != name) continue;
    std::string_view value = attribute.value;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

std::string VariantStream::uri() const {
  if (!i_frame) return uri_line;
  return find_attribute(attributes, "URI").value_or("");
}

std::expected<Playlist, ReadError> read_playlist(std::string_view text) {
  // Text that does not start with the header is an Error of kind Tag, not a Failure.
  if (!text.starts_with(kHeader)) {
    return std::unexpected(ReadError{ReadError::Outcome::Error, "Tag", std::nullopt});
  }
  std::vector<std::string_view> lines = body_lines(text);
  if (is_master(lines)) return read_master(lines);
  return read_media(lines);
}

// Tags of media playlists, kept because a master tag came before them, are written after the
}  // namespace lumtra::hls
