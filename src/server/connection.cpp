#include "server/connection.hpp"

#include <boost/asio/post.hpp>

namespace lumtra::server {

Connection::Connection(boost::asio::ip::tcp::socket socket, Connections& all, const Limits& limits)
    : stream(std::move(socket)), limits(limits), all_(all) {}

void Connection::begin_waiting() {
  std::lock_guard lock(all_.mutex_);
  if (waiting_ || evicted_) return;
  waiting_ = true;
  place_ = all_.waiting_.insert(all_.waiting_.end(), this);
}

bool Connection::end_waiting() {
  std::lock_guard lock(all_.mutex_);
  if (waiting_) all_.waiting_.erase(place_);
  waiting_ = false;
  return !evicted_;
}

void Connection::leave() {
  std::lock_guard lock(all_.mutex_);
  if (waiting_) all_.waiting_.erase(place_);
  waiting_ = false;
  --all_.open_;
}

bool Connections::admit() {
  std::lock_guard lock(mutex_);
  if (open_ >= cap_) {
    if (waiting_.empty()) return false;
    Connection& victim = *waiting_.front();
    waiting_.pop_front();
    victim.waiting_ = false;
    victim.evicted_ = true;
    close(victim);
  }
  ++open_;
  return true;
}

// The victim still counts until its own task sees the close and leaves. A waiting connection
// has not left yet, so it is still alive here.
void Connections::close(Connection& victim) {
  boost::asio::post(victim.stream.get_executor(),
                    [connection = victim.shared_from_this()] { connection->stream.close(); });
}

}  // namespace lumtra::server
