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

#include "server/server.hpp"

namespace lumtra::server {

// Longest time spent dropping what a client still sends after its connection was ended.
inline constexpr std::chrono::seconds kCloseTimeout{5};
// Longest request body read and dropped to keep a connection; a longer one is answered, then
// its connection ends.
inline constexpr size_t kBodyLimit = 1024 * 1024;

// HTTP/1.x with keep-alive; `buffer` holds bytes already read from `stream`.
boost::asio::awaitable<void> serve_http1(boost::beast::tcp_stream& stream,
                                         boost::beast::flat_buffer& buffer, const Limits& limits);

// HTTP/2 without TLS; `buffer` starts with the client connection preface.
boost::asio::awaitable<void> serve_http2(boost::beast::tcp_stream& stream,
                                         boost::beast::flat_buffer& buffer, const Limits& limits);

}  // namespace lumtra::server
