// The HLS reader and writer: a playlist that was read, written and read again is the same
// playlist of the same kind, and writing it again gives the same text. Keeping every segment of a
// media playlist changes none of them; keeping some, the text reads back as a media playlist.
// Substituting variables leaves an address without a reference as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hls/hls.hpp"

namespace hls = lumtra::hls;

namespace {

// Everything but the order of a master playlist's other tags, which the writer may change.
bool same_entries(const hls::Playlist& a, const hls::Playlist& b) {
  if (a.index() != b.index()) return false;
  if (const auto* media = std::get_if<hls::MediaPlaylist>(&a)) {
    return *media == std::get<hls::MediaPlaylist>(b);
  }
  const auto& first = std::get<hls::MasterPlaylist>(a);
  const auto& second = std::get<hls::MasterPlaylist>(b);
  return first.renditions == second.renditions && first.variants == second.variants &&
         first.session_data == second.session_data && first.session_keys == second.session_keys &&
         first.tags.size() == second.tags.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = hls::read_playlist(text);
  if (!first) return 0;
  const std::string written = hls::write_playlist(*first);
  auto second = hls::read_playlist(written);
  if (!second || !same_entries(*first, *second)) std::abort();
  if (hls::write_playlist(*second) != written) std::abort();
  if (const auto* media = std::get_if<hls::MediaPlaylist>(&*first)) {
    std::vector<size_t> all(media->segments.size());
    std::iota(all.begin(), all.end(), size_t{0});
    if (hls::keep_segments(*media, all).segments != media->segments) std::abort();
    // Every other segment removed: the text still reads as a media playlist with the rest.
    std::vector<size_t> odd;
    for (size_t i = 1; i < media->segments.size(); i += 2) odd.push_back(i);
    auto reread = hls::read_playlist(hls::write_playlist(hls::keep_segments(*media, odd)));
    const auto* kept = reread ? std::get_if<hls::MediaPlaylist>(&*reread) : nullptr;
    if (!kept || kept->segments.size() != odd.size()) std::abort();
    // Addresses as a client reads them: one without a variable reference reads as written.
    hls::Variables variables(std::string(text.substr(0, 64)));
    for (const hls::Tag& tag : media->tags) variables.define(tag);
    for (const hls::Segment& segment : media->segments) {
      for (const hls::Tag& tag : segment.tags) variables.define(tag);
      auto address = variables.substitute(segment.uri);
      if (segment.uri.find("{$") == std::string::npos && address != segment.uri) std::abort();
    }
  }
  return 0;
}
