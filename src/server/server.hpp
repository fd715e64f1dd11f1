// The publishing server: the served texts over HTTP/1.1 and HTTP/2 (h2c, prior knowledge).
#pragma once

#include <cstdint>
#include <future>
#include <string>

#include "platform/expected.hpp"

namespace lumtra::server {

// Starts the server on a detached thread of its own, which runs its own I/O threads (one per
// processor), and returns at once; it serves on 0.0.0.0:`port` until the process ends. Port 0 picks
// a free port. The future gets the bound port, or the bind error, which the server thread has also
// written as one line to standard error before ending; callers that need neither may drop it.
std::future<std::expected<uint16_t, std::string>> start_server(uint16_t port);

}  // namespace lumtra::server
