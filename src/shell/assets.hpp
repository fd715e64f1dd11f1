// The page's files, compiled into the program compressed with Brotli.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/..."
  std::span<const unsigned char> compressed;
};

// Every embedded file; defined by the build from the page's dist folder.
std::span<const Asset> embedded_assets();

// The asset served for a request path ("/" is the start page).
std::optional<Asset> find_asset(std::span<const Asset> assets, std::string_view path);

std::expected<std::string, std::string> decompress(std::span<const unsigned char> compressed);

// The media type by file name extension.
std::string_view mime_type(std::string_view path);

}  // namespace lumtra::shell
