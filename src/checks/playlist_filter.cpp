#include "checks/playlist_filter.hpp"

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "checks/http_check.hpp"
#include "platform/hls/hls.hpp"
#include "platform/url/url.hpp"

namespace lumtra::checks {

namespace {

bool is_absolute_url(std::string_view uri) { return url::parse(uri).has_value(); }

bool answers(std::string_view uri) {
  auto reachable = check_url(uri);
  return reachable.has_value() && *reachable;
}

// A rendition without a URI is removed; the IPv6 test comes before the parse test, so an
// unparsable bracketed address is removed here but kept among variants and segments. An address
// whose variables cannot be resolved is kept unchecked, as one that does not parse.
bool keep_alternative(const hls::Rendition& rendition, const hls::Variables& variables, bool skip) {
  auto written = rendition.uri();
  if (!written) return false;
  auto uri = variables.substitute(*written);
  if (!uri) return true;
  if (skip && has_ipv6_literal(*uri)) return false;
  if (!is_absolute_url(*uri)) return true;
  return answers(*uri);
}

// `uri` is the address with its variables substituted; none keeps the entry unchecked.
bool keep_entry(const std::optional<std::string>& uri, bool skip) {
  if (!uri || !is_absolute_url(*uri)) return true;
  if (skip && has_ipv6_literal(*uri)) return false;
  return answers(*uri);
}

// Keeps the entries of one owned run that `keep` accepts, examined one after another.
template <class T, class Keep>
std::vector<T> kept_entries(std::vector<T> run, Keep keep) {
  std::vector<T> kept;
  for (T& entry : run) {
    if (keep(entry)) kept.push_back(std::move(entry));
  }
  return kept;
}

std::vector<hls::Rendition> filter_alternatives(std::vector<hls::Rendition> run,
                                                const hls::Variables& variables, bool skip) {
  return kept_entries(std::move(run), [&variables, skip](const hls::Rendition& rendition) {
    return keep_alternative(rendition, variables, skip);
  });
}

std::vector<hls::VariantStream> filter_variants(std::vector<hls::VariantStream> run,
                                                const hls::Variables& variables, bool skip) {
  return kept_entries(std::move(run), [&variables, skip](const hls::VariantStream& variant) {
    return keep_entry(variables.substitute(variant.uri()), skip);
  });
}

// Positions of the segments of one run that are kept: the filter decides on positions so that
// what a removed segment set for later ones can be carried to the next kept one. `addresses` are
// those of all segments, none for a segment kept unchecked.
std::vector<std::size_t> filter_segments(const std::vector<std::optional<std::string>>& addresses,
                                         std::vector<std::size_t> run, bool skip) {
  return kept_entries(std::move(run), [&addresses, skip](std::size_t position) {
    return keep_entry(addresses[position], skip);
  });
}

// The address a client loads for each segment, its variables substituted by those defined before
// it. None for a gap, which a client never loads, and for an address with a variable that has no
// value.
std::vector<std::optional<std::string>> segment_addresses(const hls::MediaPlaylist& media,
                                                          hls::Variables variables) {
  for (const hls::Tag& tag : media.tags) variables.define(tag);
  std::vector<std::optional<std::string>> addresses;
  addresses.reserve(media.segments.size());
  for (const hls::Segment& segment : media.segments) {
    bool gap = false;
    for (const hls::Tag& tag : segment.tags) {
      variables.define(tag);
      gap |= tag.name == "EXT-X-GAP";
    }
    addresses.push_back(gap ? std::nullopt : variables.substitute(segment.uri));
  }
  return addresses;
}

// The query of the address the playlist was read from, when that is a URL.
std::optional<std::string> address_query(std::string_view address) {
  auto url = url::parse(address);
  if (!url || !url->has_host() || url->host_kind() == url::HostKind::empty) return std::nullopt;
  auto query = url->query();
  if (!query) return std::nullopt;
  return std::string(*query);
}

// One filter phase: runs of plan B, each filtered in a task of its own, kept entries in input
// order. An empty list starts no task.
template <class T, class Filter>
std::vector<T> filter_phase(const std::vector<T>& entries, bool skip, unsigned processors,
                            Filter filter) {
  if (entries.empty()) return {};
  std::size_t chunk = chunk_size(entries.size(), ChunkPlan::B, processors);
  return run_in_chunks(entries, chunk,
                       [skip, filter](std::vector<T> run) { return filter(std::move(run), skip); });
}

std::string describe_read_error(const hls::ReadError& error) {
  using Outcome = hls::ReadError::Outcome;
  switch (error.outcome) {
    case Outcome::Error:
      return "Parsing Error: \"Error.code: " + error.kind + "\"";
    case Outcome::Failure:
      return "Parsing Failure: \"Error.code: " + error.kind + "\"";
    case Outcome::Incomplete:
      if (error.needed) return "Parsing requires " + std::to_string(*error.needed) + " bytes/chars";
      return "Parsing requires more data";
  }
  return "Parsing requires more data";
}

std::string describe_attributes(const hls::AttributeList& attributes) {
  std::string text;
  for (const auto& attribute : attributes) {
    if (!text.empty()) text += ", ";
    text += attribute.name + ": " + attribute.value;
  }
  return "{ " + text + " }";
}

// A readable picture of the master playlist as read, for whoever watches standard output.
void dump_master(const hls::MasterPlaylist& master) {
  std::string dump = "MasterPlaylist {\n    renditions: [\n";
  for (const auto& rendition : master.renditions) {
    dump += "        " + describe_attributes(rendition.attributes) + ",\n";
  }
  dump += "    ],\n    variants: [\n";
  for (const auto& variant : master.variants) {
    dump += std::string("        ") + (variant.i_frame ? "IFrame " : "Stream ") + variant.uri() +
            " " + describe_attributes(variant.attributes) + ",\n";
  }
  dump += "    ],\n}\n";
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fflush(stdout);
}

// The master playlist keeps no positions of its other tags: its addresses are read with every
// variable it defines.
PlaylistCheckResult filter_master(hls::MasterPlaylist master, hls::Variables variables, bool skip,
                                  unsigned processors) {
  dump_master(master);
  for (const hls::Tag& tag : master.tags) variables.define(tag);
  PlaylistCheckResult result;
  result.count = master.renditions.size();
  master.renditions =
      filter_phase(master.renditions, skip, processors,
                   [&variables](std::vector<hls::Rendition> run, bool skip_ipv6) {
                     return filter_alternatives(std::move(run), variables, skip_ipv6);
                   });
  result.loss = result.count - master.renditions.size();
  master.variants = filter_phase(master.variants, skip, processors,
                                 [&variables](std::vector<hls::VariantStream> run, bool skip_ipv6) {
                                   return filter_variants(std::move(run), variables, skip_ipv6);
                                 });
  result.content = hls::write_playlist(master);
  return result;
}

PlaylistCheckResult filter_media(hls::MediaPlaylist media, hls::Variables variables, bool skip,
                                 unsigned processors) {
  PlaylistCheckResult result;
  result.count = media.segments.size();
  std::vector<std::size_t> positions(media.segments.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  const std::vector<std::optional<std::string>> addresses =
      segment_addresses(media, std::move(variables));
  auto filter = [&addresses](std::vector<std::size_t> run, bool skip_ipv6) {
    return filter_segments(addresses, std::move(run), skip_ipv6);
  };
  std::vector<std::size_t> kept = filter_phase(positions, skip, processors, filter);
  media = hls::keep_segments(std::move(media), kept);
  result.loss = result.count - media.segments.size();
  result.content = hls::write_playlist(media);
  return result;
}

}  // namespace

std::expected<PlaylistCheckResult, std::string> check_playlist(std::string_view content,
                                                               std::optional<uint16_t>,
                                                               std::optional<bool> skipIpv6,
                                                               unsigned processors,
                                                               std::string_view address) {
  const bool skip = skipIpv6.value_or(true);
  auto playlist = hls::read_playlist(content);
  if (!playlist) return std::unexpected(describe_read_error(playlist.error()));
  hls::Variables variables(address_query(address));
  if (auto* master = std::get_if<hls::MasterPlaylist>(&*playlist)) {
    return filter_master(std::move(*master), std::move(variables), skip, processors);
  }
  return filter_media(std::move(std::get<hls::MediaPlaylist>(*playlist)), std::move(variables),
                      skip, processors);
}

nlohmann::json write_playlist_check_result(const PlaylistCheckResult& result) {
  return {{"content", result.content}, {"count", result.count}, {"loss", result.loss}};
}

}  // namespace lumtra::checks
