// Text decoding by label and by Content-Type. Input: a label or Content-Type value on the first
// line, the body after it. Every decoding answers UTF-8, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/encoding/decode.hpp"

namespace encoding = lumtra::encoding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = text.find('\n');
  const std::string_view label = text.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  if (const encoding::Encoding* chosen = encoding::encoding_for_label(label)) {
    if (!encoding::is_utf8(encoding::decode(*chosen, body))) std::abort();
  }
  (void)encoding::charset_parameter(label);
  if (!encoding::is_utf8(encoding::decode_body(body, label))) std::abort();
  if (!encoding::is_utf8(encoding::decode_body(body, std::nullopt))) std::abort();
  return 0;
}
