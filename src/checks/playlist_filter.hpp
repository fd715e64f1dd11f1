// Filtering an HLS playlist down to the entries whose addresses answer: renditions and variant
// streams of a master playlist, segments of a media playlist.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "checks/runner.hpp"
#include "platform/expected.hpp"

namespace lumtra::checks {

struct PlaylistCheckResult {
  uint64_t loss = 0;   // entries of the counted list that were removed
  uint64_t count = 0;  // entries of the counted list before filtering
  std::string content;
};

// The counted list is the segments of a media playlist or the renditions of a master playlist;
// variant streams are filtered but never counted. `threads` is accepted and not used: the runs
// follow the processor count. An absent `skipIpv6` means true. A master playlist is dumped to
// standard output before filtering. `address` is where the text was read from (a URL or a file
// path): the query of a URL gives the values of EXT-X-DEFINE QUERYPARAM variables.
std::expected<PlaylistCheckResult, std::string> check_playlist(
    std::string_view content, std::optional<uint16_t> threads, std::optional<bool> skipIpv6,
    unsigned processors = logical_processors(), std::string_view address = {});

// {"content":...,"count":...,"loss":...}
nlohmann::json write_playlist_check_result(const PlaylistCheckResult& result);

}  // namespace lumtra::checks
