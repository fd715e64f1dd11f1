/*
 * Looks up an embedded page file by request path, inflates its Brotli bytes into a string, and
 * names its media type by extension. The three functions share no state and can be called in any
 * order.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace lumtra::shell {

std::optional<Asset> find_asset(std::span<const Asset> assets, std::string_view path) {
  // An empty path or "/" means the start page; otherwise matching is exact, so a query string or a
  // trailing slash finds nothing.
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : assets) {
    if (asset.path == path) return asset;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> decompress(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::unexpected("out of memory");
  std::string out;
  std::array<uint8_t, 64 * 1024> chunk;
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  // Streams through one fixed 64 KiB chunk, appending what each call wrote, so the output size
  // need not be known beforehand.
  for (;;) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // The chunk filled up: loop with it emptied; unread input stays counted in available_in.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All input was consumed before the stream's end, so the data is cut short.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("truncated data");
    return std::unexpected(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
      {".woff2", "font/woff2"},  {".woff", "font/woff"},     {".ico", "image/x-icon"},
  };
  // Suffixes are compared case-sensitively, so "INDEX.HTML" falls through to
  // application/octet-stream.
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace lumtra::shell
