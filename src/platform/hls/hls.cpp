#include "platform/hls/hls.hpp"

#include <algorithm>
#include <array>

namespace lumtra::hls {
namespace {

constexpr std::string_view kHeader = "#EXTM3U";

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

template <std::size_t N>
bool begins_with_one_of(std::string_view line, const std::array<std::string_view, N>& names) {
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  return std::any_of(names.begin(), names.end(),
                     [line](std::string_view name) { return line.starts_with(name); });
}

// The kind of playlist a line marks when it begins with a tag only that kind carries. Media tags
// are looked at first: EXT-X-MEDIA-SEQUENCE begins with the master tag EXT-X-MEDIA.
Kind line_kind(std::string_view line) {
  if (begins_with_one_of(line, kMediaTags)) return Kind::Media;
  if (begins_with_one_of(line, kMasterTags)) return Kind::Master;
  return Kind::Neither;
}

Kind tag_kind(const Tag& tag) { return line_kind("#" + tag.name); }

ReadError failure(std::string kind) {
  return ReadError{ReadError::Outcome::Failure, std::move(kind), std::nullopt};
}

ReadError incomplete() { return ReadError{ReadError::Outcome::Incomplete, "", std::nullopt}; }

std::string_view trim_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// The lines after the "#EXTM3U" line, blank lines left out.
std::vector<std::string_view> body_lines(std::string_view text) {
  std::vector<std::string_view> lines;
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
  line.remove_prefix(1);
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Tag{std::string(line), std::nullopt};
  return Tag{std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))};
}

std::string_view tag_name(std::string_view line) {
  line.remove_prefix(1);
  return line.substr(0, line.find(':'));
}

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
    if (pos < text.size()) {
      if (text[pos] != ',') return std::unexpected(failure("Attribute"));
      ++pos;
    }
  }
  return attributes;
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
      if (contains(kSegmentAttributeTags, name)) {
        auto attributes = read_tag_attributes(line);
        if (!attributes) return std::unexpected(attributes.error());
      }
      pending.push_back(read_tag(line));
    }
  }
  bool waiting_for_uri =
      std::any_of(pending.begin(), pending.end(), [](const Tag& t) { return t.name == "EXTINF"; });
  if (waiting_for_uri) return std::unexpected(incomplete());
  playlist.trailing_tags = std::move(pending);
  return playlist;
}

void write_tag(std::string& out, const Tag& tag) {
  out += '#';
  out += tag.name;
  if (tag.value) {
    out += ':';
    out += *tag.value;
  }
  out += '\n';
}

void write_attribute_tag(std::string& out, std::string_view name, const AttributeList& attributes) {
  out += '#';
  out += name;
  out += ':';
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0) out += ',';
    out += attributes[i].name;
    out += '=';
    out += attributes[i].value;
  }
  out += '\n';
}

// The kind marked by the first of a media playlist's tags that marks one, in written order.
Kind first_marked_kind(const MediaPlaylist& playlist) {
  auto first_in = [](const std::vector<Tag>& tags) {
    for (const Tag& tag : tags) {
      if (Kind kind = tag_kind(tag); kind != Kind::Neither) return kind;
    }
    return Kind::Neither;
  };
  if (Kind kind = first_in(playlist.tags); kind != Kind::Neither) return kind;
  for (const Segment& segment : playlist.segments) {
    if (Kind kind = first_in(segment.tags); kind != Kind::Neither) return kind;
  }
  return first_in(playlist.trailing_tags);
}

}  // namespace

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
  if (!text.starts_with(kHeader)) {
    return std::unexpected(ReadError{ReadError::Outcome::Error, "Tag", std::nullopt});
  }
  std::vector<std::string_view> lines = body_lines(text);
  if (is_master(lines)) return read_master(lines);
  return read_media(lines);
}

// Tags of media playlists, kept because a master tag came before them, are written after the
// entries so the text still reads as a master playlist.
std::string write_playlist(const MasterPlaylist& playlist) {
  std::string out = "#EXTM3U\n";
  for (const Tag& tag : playlist.tags) {
    if (tag_kind(tag) != Kind::Media) write_tag(out, tag);
  }
  for (const auto& data : playlist.session_data)
    write_attribute_tag(out, "EXT-X-SESSION-DATA", data);
  for (const auto& key : playlist.session_keys) write_attribute_tag(out, "EXT-X-SESSION-KEY", key);
  for (const Rendition& rendition : playlist.renditions) {
    write_attribute_tag(out, "EXT-X-MEDIA", rendition.attributes);
  }
  for (const VariantStream& variant : playlist.variants) {
    if (variant.i_frame) {
      write_attribute_tag(out, "EXT-X-I-FRAME-STREAM-INF", variant.attributes);
    } else {
      write_attribute_tag(out, "EXT-X-STREAM-INF", variant.attributes);
      out += variant.uri_line;
      out += '\n';
    }
  }
  for (const Tag& tag : playlist.tags) {
    if (tag_kind(tag) == Kind::Media) write_tag(out, tag);
  }
  return out;
}

// EXT-X-ENDLIST may stand anywhere in a media playlist: it goes first when a master tag would
// otherwise be the first line to mark a kind, so the text still reads as a media playlist.
std::string write_playlist(const MediaPlaylist& playlist) {
  std::string out = "#EXTM3U\n";
  const bool end_list_first = playlist.end_list && first_marked_kind(playlist) == Kind::Master;
  if (end_list_first) out += "#EXT-X-ENDLIST\n";
  for (const Tag& tag : playlist.tags) write_tag(out, tag);
  for (const Segment& segment : playlist.segments) {
    for (const Tag& tag : segment.tags) write_tag(out, tag);
    out += segment.uri;
    out += '\n';
  }
  for (const Tag& tag : playlist.trailing_tags) write_tag(out, tag);
  if (playlist.end_list && !end_list_first) out += "#EXT-X-ENDLIST\n";
  return out;
}

std::string write_playlist(const Playlist& playlist) {
  return std::visit([](const auto& p) { return write_playlist(p); }, playlist);
}

}  // namespace lumtra::hls
