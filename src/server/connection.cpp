#include "server/connection.hpp"

#include <boost/asio/post.hpp>

namespace lumtra::server {

Connection::Connection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address,
                       Connections& all, const Limits& limits)
    : stream(std::move(socket)),
      buffer(std::max(limits.head_limit, kReadLimit)),
      limits(limits),
      address_(address),
      all_(all) {}

bool Connection::wait_from(Clock::time_point since) {
  std::lock_guard lock(all_.mutex_);
  if (evicted_) return false;
  stop_waiting();
  waiting_ = true;
  waiting_place_ = all_.waiting_.emplace(since, this);
  return true;
}

void Connection::leave() {
  std::lock_guard lock(all_.mutex_);
  stop_waiting();
  if (evicted_) return;  // already counted out
  all_.open_.erase(open_place_);
  if (--all_.held_[address_] == 0) all_.held_.erase(address_);
}

void Connection::stop_waiting() {
  if (waiting_) all_.waiting_.erase(waiting_place_);
  waiting_ = false;
}

bool Connections::admit(Connection& connection) {
  std::lock_guard lock(mutex_);
  if (open_.size() >= cap_) {
    Connection* victim = making_room_for(connection.address_);
    if (victim == nullptr) return false;
    close(*victim);
  }
  connection.open_place_ = open_.insert(open_.end(), &connection);
  ++held_[connection.address_];
  return true;
}

// The connection to close for one from `address` at the cap, if any.
Connection* Connections::making_room_for(const boost::asio::ip::address& address) const {
  // An address at its share makes room only among its own.
  if (held_by(address) >= share_) return oldest_waiting(&address, false);
  if (Connection* victim = oldest_waiting(nullptr, true)) return victim;
  if (Connection* victim = oldest_waiting(nullptr, false)) return victim;
  return oldest_over_share();
}

// The connection waiting longest, of the address `of` when given, or of an address holding more
// than its share when `over_share_only`.
Connection* Connections::oldest_waiting(const boost::asio::ip::address* of,
                                        bool over_share_only) const {
  const Clock::time_point now = Clock::now();
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first <= now; ++it) {
    const Connection& candidate = *it->second;
    if (of != nullptr && candidate.address_ != *of) continue;
    if (over_share_only && held_by(candidate.address_) <= share_) continue;
    return it->second;
  }
  return nullptr;
}

Connection* Connections::oldest_over_share() const {
  for (Connection* candidate : open_) {
    if (held_by(candidate->address_) > share_) return candidate;
  }
  return nullptr;
}

size_t Connections::held_by(const boost::asio::ip::address& address) const {
  const auto found = held_.find(address);
  return found == held_.end() ? 0 : found->second;
}

// The victim is counted out at once; its own task sees the close and ends. It has not left yet
// (it is still listed), so it is still alive here.
void Connections::close(Connection& victim) {
  victim.stop_waiting();
  victim.evicted_ = true;
  open_.erase(victim.open_place_);
  if (--held_[victim.address_] == 0) held_.erase(victim.address_);
  boost::asio::post(victim.stream.get_executor(),
                    [connection = victim.shared_from_this()] { connection->stream.close(); });
}

}  // namespace lumtra::server
