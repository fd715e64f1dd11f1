// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <limits>

#include "server/routes.hpp"
#include "server/session.hpp"

namespace lumtra::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Request = http::request_parser<http::buffer_body>;
using Response = http::response<http::span_body<const char>>;

// Reads the body of a request, if any, into a scratch buffer: no handler looks at it, but it has
// to leave the stream before the next request on the same connection. False when the body is
// longer than the limit; the connection then ends after the answer.
net::awaitable<bool> drop_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                               Request& parser) {
  std::array<char, 8192> scratch;
  size_t dropped = 0;
  while (!parser.is_done()) {
    if (dropped > kBodyLimit) co_return false;
    auto& body = parser.get().body();
    body.data = scratch.data();
    body.size = scratch.size();
    beast::error_code error;
    co_await http::async_read(stream, buffer, parser,
                              net::redirect_error(net::use_awaitable, error));
    if (error && error != http::error::need_buffer) throw beast::system_error(error);
    dropped += scratch.size() - body.size;
  }
  co_return true;
}

bool expects_continue(const Request& parser) {
  return beast::iequals(parser.get()[http::field::expect], "100-continue");
}

// Ends the connection without losing the answer: stop sending, then read and drop whatever the
// client still sends, so unread bytes do not make the system reset the connection first.
net::awaitable<void> close_gracefully(beast::tcp_stream& stream) {
  beast::error_code error;
  stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, error);
  std::array<char, 8192> scratch;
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
    Request parser;
    parser.header_limit(limits.head_limit);
    // drop_body applies the limit; boost::none does not disable it in this Beast version.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // The deadline set before the wait also bounds the body: single bytes never extend it.
    // Until the request is whole, the connection still waits for its client.
    co_await http::async_read_header(stream, connection.buffer, parser, net::use_awaitable);
    bool body_gone = parser.is_done();
    // A client waiting for "100 Continue" gets the final answer instead; its body is not read.
    if (!body_gone && !expects_continue(parser)) {
      body_gone = co_await drop_body(stream, connection.buffer, parser);
    }
    const bool keep_alive = parser.get().keep_alive() && body_gone;

    const auto& request = parser.get();
    const beast::string_view method = request.method_string();
    const beast::string_view target = request.target();
    // `reply` keeps its text version alive until the response is sent.
    const Reply reply = route({method.data(), method.size()}, {target.data(), target.size()});
    auto response = make_response(reply, request.version(), keep_alive);

    stream.expires_after(limits.send_timeout);
    if (!co_await send_answer(connection, response)) co_return;
    if (!keep_alive) {
      co_await close_gracefully(stream);
      co_return;
    }
    stream.expires_after(limits.head_timeout);
    if (!connection.wait_from(Clock::now())) co_return;
  }
}

}  // namespace lumtra::server
