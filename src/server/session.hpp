// One accepted connection, served in the protocol its first bytes ask for.
#pragma once

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>

#include "server/connection.hpp"

namespace lumtra::server {

// Longest time spent dropping what a client still sends after its connection was ended.
inline constexpr std::chrono::seconds kCloseTimeout{5};
// Longest request body read and dropped to keep a connection; a longer one is answered, then
// its connection ends.
inline constexpr size_t kBodyLimit = 1024 * 1024;

// HTTP/1.x with keep-alive. The connection waits for its first request, whose deadline runs;
// its buffer holds bytes already read.
boost::asio::awaitable<void> serve_http1(Connection& connection);

// HTTP/2 without TLS; the connection's buffer starts with the client connection preface.
boost::asio::awaitable<void> serve_http2(Connection& connection);

}  // namespace lumtra::server
