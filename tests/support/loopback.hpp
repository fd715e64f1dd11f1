// Loopback fixtures for tests that need a network peer: an HTTP(S) server on an ephemeral port of
// 127.0.0.1 or ::1, a listener that accepts at the TCP level but never answers, a listener whose
// backlog is full (connects to it time out), and a port that refuses connections.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumtra::test {

// A proxy from the environment must never carry a test's loopback traffic elsewhere.
inline const bool kProxyBypassed = [] {
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
  return true;
}();

// "127.0.0.1" or "::1" as a URL host: "127.0.0.1" or "[::1]".
inline std::string url_host(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// Runs an httplib server (plain or TLS) on its own thread; register handlers on server() before
// start(). Stops on destruction.
template <typename ServerType = httplib::Server>
class HttpFixture {
 public:
  template <typename... Args>
  explicit HttpFixture(std::string address = "127.0.0.1", Args&&... args)
      : address_(std::move(address)), server_(std::forward<Args>(args)...) {}
  ~HttpFixture() { stop(); }

  ServerType& server() { return server_; }

  void start() {
    port_ = server_.bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + url_host(address_) + ":" + std::to_string(port_) + path;
  }

 private:
  std::string address_;
  ServerType server_;
  std::thread thread_;
  int port_ = 0;
};

// A chunked body for httplib's set_chunked_content_provider: `head`, then `filler` again and again
// until `limit` bytes have gone out (so a client that reads on ends at last) or the client has
// left. `sent` counts the bytes handed to the socket.
inline httplib::ContentProviderWithoutLength repeating_body(
    std::string head, std::string filler, size_t limit,
    std::shared_ptr<std::atomic<size_t>> sent = std::make_shared<std::atomic<size_t>>()) {
  return [head = std::move(head), filler = std::move(filler), limit, sent](
             size_t offset, httplib::DataSink& sink) {
    if (offset >= limit) {
      sink.done();
      return true;
    }
    std::string piece = offset == 0 ? head : std::string();
    while (piece.size() < 65536) piece += filler;
    *sent += piece.size();
    return sink.write(piece.data(), piece.size());
  };
}

// A self-signed certificate for 127.0.0.1, made at run time; no system store trusts it.
struct SelfSignedCertificate {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> certificate{X509_new(), &X509_free};

  SelfSignedCertificate() {
    X509* cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key.get(), EVP_sha256());
  }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A TCP socket bound to an ephemeral loopback port, listening only when asked. Bound but not
// listening, it refuses connections; listening without accepting, the kernel completes
// handshakes into the backlog, and nothing is ever said.
class TcpPort {
 public:
  explicit TcpPort(std::string address = "127.0.0.1") : address_(std::move(address)) {
    const bool v6 = address_.find(':') != std::string::npos;
    socket_ = Fd(socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      inet_pton(AF_INET6, address_.c_str(), &a->sin6_addr);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      inet_pton(AF_INET, address_.c_str(), &a->sin_addr);
      length = sizeof *a;
    }
    if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
      throw std::runtime_error("cannot bind a loopback port");
    }
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&storage), &length);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }

  void listen(int backlog = 16) { ::listen(socket_.get(), backlog); }

  // Listens with the smallest backlog and fills it, so that further connects hang in SYN
  // retries until the client gives up.
  void listen_with_full_backlog() {
    listen(0);
    for (int i = 0; i < 8; ++i) {
      Fd client = connect_nonblocking();
      pollfd waiting{client.get(), POLLOUT, 0};
      const bool connected = poll(&waiting, 1, 200) > 0;
      fillers_.push_back(std::move(client));
      if (!connected) return;
    }
    throw std::runtime_error("the backlog never filled");
  }

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + url_host(address_) + ":" + std::to_string(port_) + path;
  }
  // The listening socket, for a test that accepts and answers by hand.
  int fd() const { return socket_.get(); }

 private:
  Fd connect_nonblocking() const {
    const bool v6 = address_.find(':') != std::string::npos;
    Fd client(socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&storage), &length);
    connect(client.get(), reinterpret_cast<sockaddr*>(&storage), length);
    return client;
  }

  std::string address_;
  Fd socket_;
  int port_ = 0;
  std::vector<Fd> fillers_;
};

}  // namespace lumtra::test
