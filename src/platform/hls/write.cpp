#include <algorithm>

#include "platform/hls/hls.hpp"
#include "platform/hls/text.hpp"

namespace lumtra::hls {
namespace {

using namespace detail;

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

// When a master tag would be the first line to mark a kind, a media tag goes first so the text
// still reads as a media playlist: EXT-X-ENDLIST, which may stand anywhere, or else the
// playlist's EXT-X-MEDIA-SEQUENCE, written as its default 0 when it has none.
std::string write_playlist(const MediaPlaylist& playlist) {
  std::string out = "#EXTM3U\n";
  const bool master_first = first_marked_kind(playlist) == Kind::Master;
  const bool end_list_first = playlist.end_list && master_first;
  const bool sequence_first = master_first && !playlist.end_list;
  if (end_list_first) out += "#EXT-X-ENDLIST\n";
  if (sequence_first) {
    auto sequence = std::find_if(playlist.tags.begin(), playlist.tags.end(),
                                 [](const Tag& tag) { return tag.name == "EXT-X-MEDIA-SEQUENCE"; });
    write_tag(out, sequence != playlist.tags.end() ? *sequence : Tag{"EXT-X-MEDIA-SEQUENCE", "0"});
  }
  for (const Tag& tag : playlist.tags) {
    if (!sequence_first || tag.name != "EXT-X-MEDIA-SEQUENCE") write_tag(out, tag);
  }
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
