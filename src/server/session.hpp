// One accepted connection, served in the protocol its first bytes ask for.
#pragma once

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstddef>

namespace lumtra::server {

// A connection that sends nothing for this long is closed, between requests as within one.
inline constexpr std::chrono::seconds kIdleTimeout{30};
// A response a client does not take within this time closes its connection.
inline constexpr std::chrono::seconds kSendTimeout{60};
// Longest time spent dropping what a client still sends after its connection was ended.
inline constexpr std::chrono::seconds kCloseTimeout{5};
// Largest request head (request line and headers) accepted, in bytes.
inline constexpr size_t kHeadLimit = 8 * 1024;
// Longest request body read and dropped to keep a connection; a longer one is answered, then
// its connection ends.
inline constexpr size_t kBodyLimit = 1024 * 1024;

// HTTP/1.x with keep-alive; `buffer` holds bytes already read from `stream`.
boost::asio::awaitable<void> serve_http1(boost::beast::tcp_stream& stream,
                                         boost::beast::flat_buffer& buffer);

// HTTP/2 without TLS; `buffer` starts with the client connection preface.
boost::asio::awaitable<void> serve_http2(boost::beast::tcp_stream& stream,
                                         boost::beast::flat_buffer& buffer);

}  // namespace lumtra::server
