// Base64 (RFC 4648) with the URL-safe alphabet, canonical form only.
#pragma once

#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::query {

// The bytes `text` encodes. The length must be a multiple of 4 with "=" padding exactly where the
// data needs it, unused low bits of the last character must be zero, and only "A"-"Z", "a"-"z",
// "0"-"9", "-" and "_" may carry data.
std::expected<std::string, std::string> decode_base64_url(std::string_view text);

}  // namespace lumtra::query
