// Small loopback clients for the server tests: Beast for HTTP/1.1, curl for h2c.
#pragma once

// clang-format off
#include <utility>  // first: Asio 1.74 uses std::exchange without including it
// clang-format on
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace lumtra::server::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using net::ip::tcp;

// What a test looks at in an answer; header names in lower case.
struct Answer {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

inline std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One keep-alive HTTP/1.1 connection to 127.0.0.1.
class Connection {
 public:
  explicit Connection(uint16_t port) : socket_(context_) {
    socket_.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  }

  void send_raw(std::string_view bytes) { net::write(socket_, net::buffer(bytes)); }

  Answer request(const std::string& method, const std::string& target,
                 const std::string& body = {}) {
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, "127.0.0.1");
    if (!body.empty()) {
      request.body() = body;
      request.prepare_payload();
    }
    http::write(socket_, request);
    return read(method == "HEAD");
  }

  Answer read(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(head);
    http::read(socket_, buffer_, parser);
    Answer answer;
    answer.status = parser.get().result_int();
    for (const auto& field : parser.get()) {
      answer.headers[lower(std::string(field.name_string()))] = std::string(field.value());
    }
    answer.body = std::move(parser.get().body());
    return answer;
  }

  // True when the server has closed the connection (reading meets the end of the stream).
  bool closed_by_server() {
    char byte;
    beast::error_code error;
    socket_.read_some(net::buffer(&byte, 1), error);
    return error == net::error::eof || error == net::error::connection_reset;
  }

 private:
  net::io_context context_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

inline Answer fetch(uint16_t port, const std::string& method, const std::string& target) {
  return Connection(port).request(method, target);
}

// The same request over HTTP/2 with prior knowledge, through the curl program, from the loopback
// address `source`.
inline Answer fetch_h2_from(const std::string& source, uint16_t port, const std::string& method,
                            const std::string& target) {
  std::string command =
      "curl -sS --max-time 10 --http2-prior-knowledge -i --interface " + source + " ";
  if (method == "HEAD") {
    command += "-I ";
  } else if (method != "GET") {
    command += "-X " + method + " ";
  }
  command += "'http://127.0.0.1:" + std::to_string(port) + target + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) out.append(chunk, n);

  Answer answer;
  const size_t head_end = out.find("\r\n\r\n");
  if (!out.starts_with("HTTP/2 ") || head_end == std::string::npos) return answer;
  answer.status = static_cast<unsigned>(std::stoul(out.substr(7, 3)));
  for (size_t line = out.find("\r\n") + 2; line < head_end;) {
    const size_t end = out.find("\r\n", line);
    const size_t colon = out.find(':', line);
    answer.headers[lower(out.substr(line, colon - line))] = out.substr(colon + 2, end - colon - 2);
    line = end + 2;
  }
  answer.body = out.substr(head_end + 4);
  return answer;
}

inline Answer fetch_h2(uint16_t port, const std::string& method, const std::string& target) {
  return fetch_h2_from("127.0.0.1", port, method, target);
}

}  // namespace lumtra::server::test
