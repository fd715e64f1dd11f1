// The publishing server: the served texts over HTTP/1.1 and HTTP/2 (h2c, prior knowledge).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>

#include "platform/expected.hpp"

namespace lumtra::server {

// Connections open at most, whatever the descriptor limit: far more than a home network has
// TV boxes. A held HTTP/2 connection costs up to about 23 KiB (its session, and its open streams
// with answers not taken), so the server grows by under 50 MB when one address holds them all.
inline constexpr size_t kMostConnections = 2048;

// How much a client may hold of the server. Tests shorten the times.
struct Limits {
  // A request head (for HTTP/2 the connection preface, and then each request's headers) must
  // be complete this long after the server began to wait for it; bytes trickling in do not
  // extend it. Between HTTP/1.1 requests the wait for the next one counts too.
  std::chrono::milliseconds head_timeout{30'000};
  // An HTTP/2 connection with no open stream for this long is closed.
  std::chrono::milliseconds idle_timeout{30'000};
  // A response a client does not take within this time closes its connection.
  std::chrono::milliseconds send_timeout{60'000};
  // An answer the client has held back this long (an HTTP/2 window of 0, or a peer that does not
  // read) makes its connection one that waits for its client, which may make room at the cap.
  std::chrono::milliseconds held_answer_timeout{3'000};
  // Largest request head (request line and headers) accepted, in bytes.
  size_t head_limit = 8 * 1024;
  // Open connections at most; past it a new one takes the place of a connection that waits for
  // its client, or is closed when every connection is busy answering. An address holding more
  // connections than another gives way to it first (see Connections::admit).
  size_t max_connections = default_connection_cap();

  // A quarter of the descriptor limit in force, so that `save`, `exec`, libcurl and the window
  // always find descriptors free; at least 16, at most kMostConnections.
  static size_t default_connection_cap();
};

// Starts the server on a detached thread of its own, which runs its own I/O threads (one per
// processor), and returns at once; it serves on 0.0.0.0:`port` until the process ends. Port 0 picks
// a free port. The future gets the bound port, or the bind error, which the server thread has also
// written as one line to standard error before ending; callers that need neither may drop it.
std::future<std::expected<uint16_t, std::string>> start_server(uint16_t port, Limits limits = {});

}  // namespace lumtra::server
