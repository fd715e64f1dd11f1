// Bringing text from an address into the page: a whole configuration, or the plain text.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/dispatch.hpp"

namespace lumtra::commands {

// The configuration behind `uri`, parsed, rebased and written as a JSON object. Relative
// addresses are rebased on `uri` when it is a web address, else on `base` when given.
Answer parse_lumtra(const std::string& uri, const std::optional<std::string>& base);

// The text behind `uri`, or "" when it cannot be read.
std::string get_content(const std::string& uri);

// How long a download may wait for its connection, and the slowest it may be: under 1 KiB/s over
// a minute no real file comes, while a peer dripping a byte now and then would hold the download
// for ever. The whole transfer has no bound, so a large body on a slow line still arrives.
struct DownloadLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  long slowest_bytes_per_second = 1024;
  std::chrono::seconds span = std::chrono::seconds(60);  // over which the speed is averaged
};

// Fetches `url` and writes the body, whatever the status, to `path` as `save_file` does: each
// piece goes to the new file beside the old one as it arrives, and only a whole body takes the
// old file's place, so a failure leaves the old file untouched and nothing beside it.
bool download(const std::string& url, const std::string& path, const DownloadLimits& limits = {});

}  // namespace lumtra::commands
