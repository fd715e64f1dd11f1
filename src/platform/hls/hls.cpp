#include "platform/hls/hls.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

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

// What a media segment plays under besides its own tags: the keys and the initialization section
// set by tags before it.
struct InForce {
  std::vector<Tag> keys;  // one EXT-X-KEY per key format; a METHOD=NONE tag stands alone
  std::optional<Tag> map;
  std::vector<Tag> map_keys;  // the keys in force where the map was declared: they decrypt it
  bool operator==(const InForce&) const = default;
};

std::optional<std::string> tag_attribute(const Tag& tag, std::string_view name) {
  auto attributes = read_attributes(tag.value.value_or(""));
  if (!attributes) return std::nullopt;
  return find_attribute(*attributes, name);
}

// A key replaces the one of its key format; METHOD=NONE ends every key.
void apply_key(std::vector<Tag>& keys, const Tag& key) {
  auto format = [](const Tag& tag) { return tag_attribute(tag, "KEYFORMAT").value_or("identity"); };
  auto none = [](const Tag& tag) { return tag_attribute(tag, "METHOD") == "NONE"; };
  if (none(key)) {
    keys = {key};
    return;
  }
  std::erase_if(keys, [&](const Tag& old) { return none(old) || format(old) == format(key); });
  keys.push_back(key);
}

void apply_tags(InForce& state, const std::vector<Tag>& tags) {
  for (const Tag& tag : tags) {
    if (tag.name == "EXT-X-KEY") {
      apply_key(state.keys, tag);
    } else if (tag.name == "EXT-X-MAP") {
      state.map = tag;
      state.map_keys = state.keys;
    }
  }
}

bool has_tag(const Segment& segment, std::string_view name) {
  return std::any_of(segment.tags.begin(), segment.tags.end(),
                     [name](const Tag& tag) { return tag.name == name; });
}

// A key without an IV decrypts a segment with its media sequence number, which the segments
// removed before it lower: such a key is written with the number the segment had.
std::vector<Tag> keys_with_sequence_iv(std::vector<Tag> keys, uint64_t sequence) {
  for (Tag& key : keys) {
    if (tag_attribute(key, "METHOD").value_or("NONE") == "NONE" || tag_attribute(key, "IV")) {
      continue;
    }
    char iv[48];
    std::snprintf(iv, sizeof iv, ",IV=0x%032llX", static_cast<unsigned long long>(sequence));
    key.value = key.value.value_or("") + iv;
  }
  return keys;
}

// Tags that take the keys in force from `from` to `to`.
void write_keys(const std::vector<Tag>& from, const std::vector<Tag>& to, std::vector<Tag>& out) {
  if (from == to) return;
  std::vector<Tag> reached = from;
  for (const Tag& key : to) apply_key(reached, key);
  // A key format that `to` lacks was ended by a METHOD=NONE among the removed segments.
  if (reached != to) out.push_back(Tag{"EXT-X-KEY", "METHOD=NONE"});
  out.insert(out.end(), to.begin(), to.end());
}

// The tags that take a written playlist from `written` to `wanted`; a map is declared under the
// keys it was declared under.
std::vector<Tag> restoring_tags(const InForce& written, const InForce& wanted) {
  std::vector<Tag> tags;
  const std::vector<Tag>* keys = &written.keys;
  if (wanted.map != written.map || wanted.map_keys != written.map_keys) {
    write_keys(*keys, wanted.map_keys, tags);
    keys = &wanted.map_keys;
    tags.push_back(*wanted.map);
  }
  write_keys(*keys, wanted.keys, tags);
  return tags;
}

}  // namespace

std::vector<Segment> keep_segments(std::vector<Segment> segments,
                                   const std::vector<std::size_t>& kept, uint64_t first_sequence) {
  std::vector<Segment> out;
  out.reserve(kept.size());
  InForce original;  // after each segment of the original playlist
  InForce written;   // after the last segment written
  bool discontinuity_removed = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < segments.size() && next < kept.size(); ++i) {
    Segment& segment = segments[i];
    InForce before = original;
    apply_tags(original, segment.tags);
    if (kept[next] != i) {
      discontinuity_removed |= has_tag(segment, "EXT-X-DISCONTINUITY");
      continue;
    }
    ++next;
    std::vector<Tag> tags;
    if (discontinuity_removed && !has_tag(segment, "EXT-X-DISCONTINUITY")) {
      tags.push_back(Tag{"EXT-X-DISCONTINUITY", std::nullopt});
    }
    discontinuity_removed = false;
    InForce wanted = original;
    if (out.size() != i) wanted.keys = keys_with_sequence_iv(original.keys, first_sequence + i);
    if (wanted.keys != original.keys) {
      // The segment's own keys and map are among the tags that set what it wants.
      std::erase_if(segment.tags, [](const Tag& tag) {
        return tag.name == "EXT-X-KEY" || tag.name == "EXT-X-MAP";
      });
      std::vector<Tag> restoring = restoring_tags(written, wanted);
      tags.insert(tags.end(), restoring.begin(), restoring.end());
    } else {
      InForce as_written = written;
      apply_tags(as_written, segment.tags);
      if (as_written != original) {
        std::vector<Tag> restoring = restoring_tags(written, before);
        tags.insert(tags.end(), restoring.begin(), restoring.end());
      }
    }
    if (!tags.empty()) segment.tags.insert(segment.tags.begin(), tags.begin(), tags.end());
    out.push_back(std::move(segment));
    written = std::move(wanted);
  }
  return out;
}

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
