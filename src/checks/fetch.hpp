// Reading the text an address names: a URL with a host is fetched over HTTP and its body
// decoded by its charset; anything else is a local file that must hold UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/http/http.hpp"

namespace lumtra::checks {

// The most a fetched text to be read (a configuration, a playlist) may be: tens of MB are real.
inline constexpr size_t kMaxContentBytes = size_t{64} << 20;

// The most a text fetched only to be checked (a live-source list, an HLS playlist) may be: every
// check thread may hold one.
inline constexpr size_t kMaxCheckedTextBytes = size_t{16} << 20;

// The text behind `uri`, or an error: "无效资源!" for a path that does not exist, the system's
// text when the file cannot be read, "stream did not contain valid UTF-8", the HTTP client's
// text, or body_too_large(kMaxContentBytes). Any HTTP status is content.
std::expected<std::string, std::string> read_content(std::string_view uri);

// The client settings of read_content: no User-Agent; 30 s to connect and 120 s for the whole
// request, so that a dead server cannot hold a load forever.
http::Options content_client_options();

// The error of a body that grows past `max_bytes`, naming the bound ("... 64 MiB").
std::string body_too_large(size_t max_bytes);

// A body sink for http::get that appends each piece to `body` and ends the transfer with
// body_too_large as soon as the body passes `max_bytes`.
http::BodySink keep_up_to(std::string& body, size_t max_bytes);

// GET `url` with `options` and decode the body of whatever status answers. A body larger than
// `max_bytes` ends the transfer as soon as it passes the bound, with body_too_large.
std::expected<std::string, std::string> fetch_text(std::string_view url,
                                                   const http::Options& options, size_t max_bytes);

}  // namespace lumtra::checks
