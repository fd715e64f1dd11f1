#include "server/server.hpp"

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <fcntl.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process/descriptors.hpp"
#include "server/session.hpp"

namespace lumtra::server {
namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using net::ip::tcp;
using Bound = std::expected<uint16_t, std::string>;

constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
// Pause after a failed accept, so a full descriptor table does not spin a thread.
constexpr std::chrono::milliseconds kAcceptRetryDelay{50};

std::string_view buffered(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Serves the connection in the protocol its first bytes ask for.
net::awaitable<void> serve(Connection& connection) {
  beast::flat_buffer& buffer = connection.buffer;
  // One deadline for the preface, or the first request head, however its bytes arrive.
  connection.stream.expires_after(connection.limits.head_timeout);
  // Read until the first bytes either are the HTTP/2 preface or cannot become it.
  while (buffer.size() < kHttp2Preface.size() && kHttp2Preface.starts_with(buffered(buffer))) {
    buffer.commit(
        co_await connection.stream.async_read_some(buffer.prepare(1024), net::use_awaitable));
  }
  if (buffered(buffer).starts_with(kHttp2Preface)) {
    co_await serve_http2(connection);
  } else {
    co_await serve_http1(connection);
  }
}

net::awaitable<void> serve_connection(std::shared_ptr<Connection> connection) {
  try {
    // Until it has asked something, a connection waits for its client.
    if (connection->wait_from(connection->accepted_at)) co_await serve(*connection);
  } catch (const std::exception&) {
    // A closed, timed-out or broken connection ends only itself.
  }
  connection->leave();
}

// One single-threaded I/O context per worker thread. A connection stays on the context it was
// given, so its reads, writes and time-outs never cross threads; one shared multi-threaded context
// measured at half the throughput, from handing every completion to another thread.
using Contexts = std::vector<std::unique_ptr<net::io_context>>;

// Programs the process starts (the web view's helper processes, `exec`) must not inherit the
// listener or a connection: they would keep the port taken after the program ends.
void keep_from_children(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

net::awaitable<void> accept_connections(tcp::acceptor& acceptor, Contexts& contexts,
                                        const Limits& limits) {
  Connections connections(limits.max_connections);
  for (size_t next = 0;; ++next) {
    tcp::socket socket(*contexts[next % contexts.size()]);
    beast::error_code error;
    co_await acceptor.async_accept(socket, net::redirect_error(net::use_awaitable, error));
    if (error) {
      net::steady_timer pause(acceptor.get_executor(), kAcceptRetryDelay);
      co_await pause.async_wait(net::redirect_error(net::use_awaitable, error));
      continue;
    }
    keep_from_children(socket.native_handle());
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) continue;  // gone already
    socket.set_option(tcp::no_delay(true), error);
    const auto executor = socket.get_executor();
    auto connection =
        std::make_shared<Connection>(std::move(socket), peer.address(), connections, limits);
    // Refused: every connection is busy answering. Closing it at once costs the least.
    if (!connections.admit(*connection)) continue;
    net::co_spawn(executor, serve_connection(std::move(connection)), net::detached);
  }
}

Bound listen_on(tcp::acceptor& acceptor, uint16_t port) {
  beast::error_code error;
  const tcp::endpoint endpoint(net::ip::address_v4::any(), port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) keep_from_children(acceptor.native_handle());
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) return std::unexpected(error.message());
  return acceptor.local_endpoint().port();
}

void run_server(uint16_t port, const Limits& limits, std::promise<Bound>& bound) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  Contexts contexts;
  for (unsigned i = 0; i < threads; ++i) contexts.push_back(std::make_unique<net::io_context>(1));
  tcp::acceptor acceptor(*contexts.front());
  Bound listening = listen_on(acceptor, port);
  if (!listening) {
    std::cerr << "server: cannot listen on 0.0.0.0:" << port << ": " << listening.error()
              << std::endl;
    bound.set_value(std::move(listening));
    return;
  }
  bound.set_value(listening);
  net::co_spawn(*contexts.front(), accept_connections(acceptor, contexts, limits), net::detached);

  // A context without connections yet must keep running for those still to come.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keep_running;
  std::vector<std::jthread> workers;
  for (auto& context : contexts) keep_running.push_back(net::make_work_guard(*context));
  for (size_t i = 1; i < contexts.size(); ++i) {
    workers.emplace_back([&context = *contexts[i]] { context.run(); });
  }
  contexts.front()->run();
}

}  // namespace

size_t Limits::default_connection_cap() {
  return std::clamp<uint64_t>(process::descriptor_limit() / 4, 16, kMostConnections);
}

std::future<Bound> start_server(uint16_t port, Limits limits) {
  auto bound = std::make_shared<std::promise<Bound>>();
  std::future<Bound> result = bound->get_future();
  std::thread([port, limits, bound] {
    try {
      run_server(port, limits, *bound);
    } catch (const std::exception& error) {
      std::cerr << "server: stopped: " << error.what() << std::endl;
      try {
        bound->set_value(std::unexpected(error.what()));
      } catch (const std::future_error&) {
        // Already reported as bound.
      }
    }
  }).detach();
  return result;
}

}  // namespace lumtra::server
