/*
 * Counts open connections per client address against a cap and picks which to close when a new one
 * arrives at the cap. Each Holder lists an address's open connections oldest first and its waiting
 * ones by time, and by_size_ orders holders by how many they hold. All this bookkeeping runs under
 * the mutex of Connections. A connection registers through wait_from() while idle and calls
 * leave() at its end. An evicted one is counted out at eviction, so its leave() must not count it
 * out again.
 */
#include "server/connection.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace lumtra::server {

// Sized to hold at least one framing line or HTTP/2 read, or a larger head limit.
Connection::Connection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address,
                       Connections& all, const Limits& limits)
    : stream(std::move(socket)),
      buffer(std::max(limits.head_limit, kReadLimit)),
      limits(limits),
      address_(address),
      all_(all) {}

bool Connection::wait_from(Clock::time_point since) {
  std::lock_guard lock(all_.mutex_);
  // An evicted connection is already counted out and off the waiting map; adding it back would
  // leave a stale entry.
  if (evicted_) return false;
  stop_waiting();
  waiting_ = true;
  waiting_place_ = holder_->second.waiting.emplace(since, this);
  return true;
}

void Connection::leave() {
  std::lock_guard lock(all_.mutex_);
  stop_waiting();
  // close() already counted an evicted connection out; doing it twice would erase its list place
  // again.
  if (!evicted_) all_.count_out(*this);
}

void Connection::stop_waiting() {
  if (waiting_) holder_->second.waiting.erase(waiting_place_);
  waiting_ = false;
}

bool Connections::admit(Connection& connection) {
  std::lock_guard lock(mutex_);
  if (open_count_ >= cap_) {
    Connection* victim = making_room_for(connection.address_);
    if (victim == nullptr) return false;
    close(*victim);
  }
  const auto holder = holders_.try_emplace(connection.address_).first;
  Holder& held = holder->second;
  // The set is keyed by size, so the entry is removed under the old size before it changes and put
  // back after.
  by_size_.erase({held.open.size(), &held});
  connection.holder_ = holder;
  // Appending keeps front() the oldest connection, which the fallback in making_room_for closes.
  connection.open_place_ = held.open.insert(held.open.end(), &connection);
  by_size_.emplace(held.open.size(), &held);
  ++open_count_;
  return true;
}

// The connection to close for one from `address` at the cap, if any.
Connection* Connections::making_room_for(const boost::asio::ip::address& address) const {
  const auto found = holders_.find(address);
  const Holder* own = found == holders_.end() ? nullptr : &found->second;
  const size_t held = own == nullptr ? 0 : own->open.size();
  const Clock::time_point now = Clock::now();
  for (const auto& [size, holder] : by_size_) {
    // by_size_ is most first, so from here on holders have fewer connections than the newcomer's
    // address and are spared.
    if (size < held) break;
    // An equal-sized holder gives way only if it is the newcomer's own address.
    if (size == held && holder != own) continue;
    if (Connection* victim = longest_waiting(*holder, now)) return victim;
  }
  // If the newcomer's address holds 1 and the largest holds 3, then 3 >= 1 + 2 and that holder's
  // oldest is closed; at 2 it is not.
  if (!by_size_.empty() && by_size_.begin()->first >= held + 2) {
    return by_size_.begin()->second->open.front();
  }
  return nullptr;
}

Connection* Connections::longest_waiting(const Holder& holder, Clock::time_point now) {
  const auto first = holder.waiting.begin();
  // Entries are ordered by time, so the first is the longest waiting; one due after now is not
  // waiting yet.
  return first != holder.waiting.end() && first->first <= now ? first->second : nullptr;
}

// Takes the connection off the count of its address; an address without connections is dropped.
void Connections::count_out(Connection& connection) {
  const auto holder = connection.holder_;
  Holder& held = holder->second;
  by_size_.erase({held.open.size(), &held});
  held.open.erase(connection.open_place_);
  if (held.open.empty()) {
    holders_.erase(holder);
  } else {
    by_size_.emplace(held.open.size(), &held);
  }
  --open_count_;
}

// The victim is counted out at once; its own task sees the close and ends. It has not left yet,
// so it is still alive here.
void Connections::close(Connection& victim) {
  // Runs before count_out, which may erase the holder that stop_waiting reaches through holder_.
  victim.stop_waiting();
  victim.evicted_ = true;
  count_out(victim);
  // The stream is used only on its own I/O thread, so the close is posted there; shared_from_this
  // keeps the victim alive until it runs.
  boost::asio::post(victim.stream.get_executor(),
                    [connection = victim.shared_from_this()] { connection->stream.close(); });
}

}  // namespace lumtra::server
