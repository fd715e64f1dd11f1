// The server's open connections: their count against the cap, and which of them wait for a
// client and so may be closed to make room for a new one.
#pragma once

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "server/server.hpp"

namespace lumtra::server {

class Connections;
using Clock = std::chrono::steady_clock;

// Most bytes a connection holds of what its client sent: a request head (up to a larger head
// limit), one line of body framing (a chunk-size line, a trailer) or one read of HTTP/2 frames.
// A longer head or framing line ends the connection.
inline constexpr size_t kReadLimit = 16 * 1024;

// One accepted connection. Its stream is used only on its own I/O thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address,
             Connections& all, const Limits& limits);

  // From `since` on, the connection waits for its client: for a request, or for the client to
  // take an answer that was due then. Meanwhile it may be closed to make room for a new one.
  // False when it was chosen to make room already: it must then end without answering.
  bool wait_from(Clock::time_point since);
  // The connection is over; it counts no more against the cap.
  void leave();

  boost::beast::tcp_stream stream;
  boost::beast::flat_buffer buffer;
  const Limits& limits;
  const Clock::time_point accepted_at = Clock::now();

 private:
  friend class Connections;
  void stop_waiting();

  const boost::asio::ip::address address_;
  Connections& all_;
  // Guarded by the mutex of `all_`.
  bool waiting_ = false;
  bool evicted_ = false;
  std::multimap<Clock::time_point, Connection*>::iterator waiting_place_;
  std::list<Connection*>::iterator open_place_;
};

class Connections {
 public:
  explicit Connections(size_t cap) : cap_(cap), share_(std::max<size_t>(1, cap / 2)) {}

  // Counts a new connection in. At the cap it takes the place of a connection that waits for
  // its client, the one waiting longest; an address that holds half the cap or more may only
  // replace its own. When none waits, a connection of an address holding more than half the
  // cap makes room for another address. Otherwise false: the new connection is to be refused.
  bool admit(Connection& connection);

 private:
  friend class Connection;
  Connection* making_room_for(const boost::asio::ip::address& address) const;
  Connection* oldest_waiting(const boost::asio::ip::address* of, bool over_share_only) const;
  Connection* oldest_over_share() const;
  size_t held_by(const boost::asio::ip::address& address) const;
  void close(Connection& victim);

  mutable std::mutex mutex_;
  const size_t cap_;
  // What one address may hold while others wait.
  const size_t share_;
  // Every connection admitted and not yet left, oldest first.
  std::list<Connection*> open_;
  std::map<boost::asio::ip::address, size_t> held_;
  // Waiting connections by the time they wait from; those due later are not waiting yet.
  std::multimap<Clock::time_point, Connection*> waiting_;
};

}  // namespace lumtra::server
