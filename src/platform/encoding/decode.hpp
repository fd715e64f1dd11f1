// Turning HTTP response bodies into text: the charset comes from the Content-Type header, a
// byte-order mark overrides it, and malformed input never fails (it becomes U+FFFD).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumtra::encoding {

// One encoding of the web's label table: its canonical name ("UTF-8", "GBK", ...) and the ICU
// converter that decodes it (empty for the encodings decoded here directly).
struct Encoding {
  std::string_view name;
  std::string_view converter;
};

// The encoding a label names (letter case and surrounding ASCII white space ignored), or
// nullptr when the label names none.
const Encoding* encoding_for_label(std::string_view label);

// True when every byte is a visible ASCII character, a blank or a tab: the only header values
// that are read as text.
bool is_visible_ascii(std::string_view value);

// The charset parameter of a Content-Type value, when the value is visible ASCII and parses as
// a media type (type "/" subtype, then "; name=value" parameters, values as tokens or quoted).
std::optional<std::string> charset_parameter(std::string_view content_type);

// True when `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Decodes `bytes` with `encoding`; malformed sequences become U+FFFD. No byte-order mark
// handling.
std::string decode(const Encoding& encoding, std::string_view bytes);

// The encoding decode_body decodes `body` with: the charset of `content_type`, UTF-8 when absent
// or unknown, unless a leading EF BB BF, FF FE or FE FF chooses UTF-8, UTF-16LE or UTF-16BE. Only
// the first three bytes of `body` matter.
const Encoding& body_encoding(std::string_view body, std::optional<std::string_view> content_type);

// The text of a response body. The charset of `content_type` chooses the encoding (UTF-8 when
// absent or unknown); a leading EF BB BF, FF FE or FE FF chooses UTF-8, UTF-16LE or UTF-16BE
// instead and is dropped. When decoding would change nothing the body is returned as it is,
// so a UTF-8 body keeps its byte-order mark.
std::string decode_body(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace lumtra::encoding
