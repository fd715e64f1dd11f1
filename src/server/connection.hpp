// The server's open connections: their count against the cap, and which of them wait for a
// client and so may be closed to make room for a new one.
#pragma once

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "server/server.hpp"

namespace lumtra::server {

class Connections;

// One accepted connection. Its stream is used only on its own I/O thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, Connections& all, const Limits& limits);

  // The server now waits for the client to ask something: a request head, or for HTTP/2 a
  // stream. Meanwhile the connection may be closed to make room for a new one.
  void begin_waiting();
  // The client has asked. False when the connection was chosen to make room meanwhile: it must
  // then end without answering.
  bool end_waiting();
  // The connection is over; it counts no more against the cap.
  void leave();

  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  const Limits& limits;

 private:
  friend class Connections;
  Connections& all_;
  // Guarded by the mutex of `all_`.
  bool waiting_ = false;
  bool evicted_ = false;
  std::list<Connection*>::iterator place_;
};

class Connections {
 public:
  explicit Connections(size_t cap) : cap_(cap) {}

  // Counts a new connection in. At the cap, the connection that has waited longest for its
  // client is closed to make room; when none waits (all are busy answering), false: the new
  // connection is to be refused.
  bool admit();

 private:
  friend class Connection;
  void close(Connection& victim);

  std::mutex mutex_;
  const size_t cap_;
  size_t open_ = 0;
  // Waiting connections, the one waiting longest first.
  std::list<Connection*> waiting_;
};

}  // namespace lumtra::server
