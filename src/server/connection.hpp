// The server's open connections: their count against the cap, and which of them wait for a
// client and so may be closed to make room for a new one.
#pragma once

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "server/server.hpp"

namespace lumtra::server {

class Connection;
class Connections;
using Clock = std::chrono::steady_clock;

// The connections of one client address.
struct Holder {
  // Oldest first.
  std::list<Connection*> open;
  // Those that wait for their client, by the time they wait from; those due later do not wait yet.
  std::multimap<Clock::time_point, Connection*> waiting;
};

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
  std::map<boost::asio::ip::address, Holder>::iterator holder_;
  std::multimap<Clock::time_point, Connection*>::iterator waiting_place_;
  std::list<Connection*>::iterator open_place_;
};

class Connections {
 public:
  explicit Connections(size_t cap) : cap_(cap) {}

  // Counts a new connection in. At the cap it takes the place of a connection that waits for
  // its client: one of its own address, or of an address holding more connections than its
  // own, the address holding most first, its connection waiting longest first. When none
  // waits, the oldest connection of the address holding most makes room if that address holds
  // at least two more than the new one's: no address keeps others out, however many share the
  // cap. Otherwise false: the new connection is to be refused.
  bool admit(Connection& connection);

 private:
  friend class Connection;
  using Holders = std::map<boost::asio::ip::address, Holder>;
  // Holders by the number of connections they hold, most first.
  using BySize = std::set<std::pair<size_t, Holder*>, std::greater<>>;

  Connection* making_room_for(const boost::asio::ip::address& address) const;
  static Connection* longest_waiting(const Holder& holder, Clock::time_point now);
  void count_out(Connection& connection);
  void close(Connection& victim);

  mutable std::mutex mutex_;
  const size_t cap_;
  size_t open_count_ = 0;
  Holders holders_;
  BySize by_size_;
};

}  // namespace lumtra::server
