// The stream test of a playlist line's address: reachable, answered 2xx, and either a known video
// file by its path, an HLS playlist by its media type and body, an audio or video stream by its
// media type, or an MPEG-TS or FLV stream by its first bytes under application/octet-stream.
#pragma once

#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::checks {

// True when accessible, false when not, or the probe's or the client's error.
std::expected<bool, std::string> check_media_url(std::string_view url);

}  // namespace lumtra::checks
