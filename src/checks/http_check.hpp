// The full-mode reachability test of an address: the host probe, then a GET sent like a desktop
// browser that must end in a 2xx status. Also the text tests the checks apply to addresses and
// answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/http/http.hpp"

namespace lumtra::checks {

inline constexpr std::string_view BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/112.0";

// The client settings of every browser-like check: BROWSER_USER_AGENT, 6 s to connect and 10 s
// for the whole request.
http::Options browser_client_options();

// True for a 2xx answer, false for any other status, or the probe's or the client's error.
// The body is never downloaded.
std::expected<bool, std::string> check_url(std::string_view url);

// The text starts with "http://" or "https://" in any letter case; nothing is trimmed.
bool is_http_url(std::string_view text);

// A header value with its ASCII capitals lower-cased, when it is visible ASCII, blanks and tabs
// (the only header values read as text); nothing otherwise.
std::optional<std::string> lower_header_text(const std::optional<std::string>& value);

// The media type of a Content-Type value: type "/" subtype in lower case, without parameters or
// surrounding blanks ("Text/Plain; charset=UTF-8" is "text/plain"); nothing when the value is
// missing or not visible ASCII. Media types are compared without regard to letter case.
std::optional<std::string> media_type(const std::optional<std::string>& content_type);

// The text names its host by a bracketed IPv6 literal: it contains "://[" anywhere.
bool has_ipv6_literal(std::string_view text);

}  // namespace lumtra::checks
