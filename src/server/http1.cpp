// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "server/body_dropper.hpp"
#include "server/routes.hpp"
#include "server/session.hpp"

namespace lumtra::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Request = http::request_parser<http::buffer_body>;
using Response = http::response<http::span_body<const char>>;

// One read while a body is dropped; a client sends a body to no route.
constexpr size_t kBodyRead = 1024;

// What the answer depends on, kept once the head itself is let go.
struct Asked {
  std::string method;
  std::string target;
  unsigned version = 11;
  bool keep_alive = true;
  bool expects_continue = false;
  bool has_body = false;
  // The body's length; none for a chunked one.
  std::optional<uint64_t> length;
};

// Reads the next request head. Its fields are let go once read: a connection awaiting the body
// holds only what the answer depends on.
net::awaitable<Asked> read_head(Connection& connection) {
  Request parser;
  parser.header_limit(connection.limits.head_limit);
  // drop_body applies the limit; boost::none does not disable it in this Beast version.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  // The deadline set before the wait also bounds the body: single bytes never extend it.
  // Until the request is whole, the connection still waits for its client.
  co_await http::async_read_header(connection.stream, connection.buffer, parser,
                                   net::use_awaitable);
  const auto& request = parser.get();
  co_return Asked{.method = std::string(request.method_string()),
                  .target = std::string(request.target()),
                  .version = request.version(),
                  .keep_alive = request.keep_alive(),
                  .expects_continue = beast::iequals(request[http::field::expect], "100-continue"),
                  .has_body = !parser.is_done(),
                  .length = parser.chunked()
                                ? std::nullopt
                                : std::optional<uint64_t>(parser.content_length().value_or(0))};
}

// Reads the body of a request, if any, and drops it as it comes: no handler looks at it, but it
// has to leave the stream before the next request on the same connection. False when the body is
// longer than the limit; the connection then ends after the answer.
net::awaitable<bool> drop_body(Connection& connection, BodyDropper dropper) {
  beast::flat_buffer& buffer = connection.buffer;
  for (;;) {
    buffer.consume(
        dropper.take({static_cast<const char*>(buffer.data().data()), buffer.data().size()}));
    if (dropper.done()) co_return true;
    if (dropper.dropped() > kBodyLimit) co_return false;
    buffer.shrink_to_fit();
    buffer.commit(
        co_await connection.stream.async_read_some(buffer.prepare(kBodyRead), net::use_awaitable));
  }
}

// Ends the connection without losing the answer: stop sending, then read and drop whatever the
// client still sends, so unread bytes do not make the system reset the connection first.
net::awaitable<void> close_gracefully(beast::tcp_stream& stream) {
  beast::error_code error;
  stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, error);
  std::array<char, 512> scratch;
  stream.expires_after(kCloseTimeout);
  while (!error) {
    co_await stream.async_read_some(net::buffer(scratch),
                                    net::redirect_error(net::use_awaitable, error));
  }
}

Response make_response(const Reply& reply, unsigned version, bool keep_alive) {
  Response response{static_cast<http::status>(reply.status), version};
  if (!reply.content_type.empty()) {
    response.set(http::field::content_type,
                 beast::string_view(reply.content_type.data(), reply.content_type.size()));
  }
  if (!reply.allow.empty()) {
    response.set(http::field::allow, beast::string_view(reply.allow.data(), reply.allow.size()));
  }
  const std::string_view date = http_date();
  response.set(http::field::date, beast::string_view(date.data(), date.size()));
  response.content_length(reply.body->size());
  if (reply.send_body) response.body() = {reply.body->data(), reply.body->size()};
  response.keep_alive(keep_alive);
  return response;
}

// Sends the answer piece by piece as the client takes it. Each piece the client takes keeps the
// connection busy for the grace time a held answer has; false when it was closed to make room.
net::awaitable<bool> send_answer(Connection& connection, Response& response) {
  http::serializer<false, Response::body_type> serializer(response);
  while (!serializer.is_done()) {
    if (!connection.wait_from(Clock::now() + connection.limits.held_answer_timeout)) {
      co_return false;
    }
    co_await http::async_write_some(connection.stream, serializer, net::use_awaitable);
  }
  co_return true;
}

}  // namespace

net::awaitable<void> serve_http1(Connection& connection) {
  beast::tcp_stream& stream = connection.stream;
  const Limits& limits = connection.limits;
  for (;;) {
    const Asked request = co_await read_head(connection);
    // The room the head took is given back while the body is awaited.
    connection.buffer.shrink_to_fit();
    bool body_gone = !request.has_body;
    // A client waiting for "100 Continue" gets the final answer instead; its body is not read.
    if (!body_gone && !request.expects_continue) {
      body_gone = co_await drop_body(connection, BodyDropper(request.length));
    }
    const bool keep_alive = request.keep_alive && body_gone;

    // `reply` keeps its text version alive until the response is sent.
    const Reply reply = route(request.method, request.target);
    auto response = make_response(reply, request.version, keep_alive);

    stream.expires_after(limits.send_timeout);
    if (!co_await send_answer(connection, response)) co_return;
    if (!keep_alive) {
      co_await close_gracefully(stream);
      co_return;
    }
    // An idle connection holds no buffer; what a client sent ahead stays.
    connection.buffer.shrink_to_fit();
    stream.expires_after(limits.head_timeout);
    if (!connection.wait_from(Clock::now())) co_return;
  }
}

}  // namespace lumtra::server
