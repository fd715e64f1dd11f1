// A small HTTP GET client over libcurl. Every call uses a fresh handle, so nothing (connections,
// cookies, caches) is shared between calls. Redirects (301, 302, 303, 307, 308 with a Location
// that resolves as a URL) are followed up to 10 in a row, only http and https are served, TLS peers
// and host names are verified against the system's CA store, and the proxy comes from the
// environment as libcurl reads it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace lumtra::http {

// The slowest a request may be: at least `bytes_per_second` × `span` bytes of body in every span
// from its start (connecting and the head included). Judged on whole spans, so a peer that sends
// a burst now and then, or one byte at a time, cannot keep a request alive below the floor.
struct SpeedFloor {
  long bytes_per_second;
  std::chrono::seconds span;
};

struct Options {
  std::optional<std::string> user_agent;  // no User-Agent header when absent
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;  // the whole request, redirects included
  // Each request of the chain fails when it falls below this floor; a transfer that keeps above
  // it has no bound.
  std::optional<SpeedFloor> speed_floor;
};

struct Response {
  long status = 0;
  std::string final_url;                    // the address answered after redirects
  std::optional<std::string> content_type;  // the first Content-Type header, raw bytes
  std::string body;
  bool body_read = true;  // false when the caller declined the body after the head
};

// Called once with the final response's head (status, final URL, Content-Type; empty body);
// answering false stops the transfer without reading the body.
using BodyWanted = std::function<bool(const Response& head)>;

// Takes the final response's body piece by piece as it arrives, in place of Response::body, which
// then stays empty; `head` is the response as BodyWanted saw it. Answers true to go on, false when
// it has what it needs (the transfer ends and the response is the answer), or an error text,
// which ends the transfer and is the answer.
using BodySink =
    std::function<std::expected<bool, std::string>(const Response& head, std::string_view piece)>;

// GET `url`, parsed and serialised as a browser would. Any status is a response; errors carry
// the URL parser's message (bad URL), libcurl's text (scheme, connection, TLS, time-out, a broken
// body) or "too many redirects (more than 10)".
std::expected<Response, std::string> get(std::string_view url, const Options& options,
                                         const BodyWanted& body_wanted = nullptr,
                                         const BodySink& body_sink = nullptr);

}  // namespace lumtra::http
