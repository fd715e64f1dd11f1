// Clients that hold on to the server without asking for anything: each is closed in time, and
// the cap on open connections keeps room for the ones that do ask. The servers here run with
// short times so that the tests wait fractions of a second.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "server/client.hpp"
#include "server/served_content.hpp"
#include "server/server.hpp"

namespace lumtra::server {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr milliseconds kShort = 300ms;
// Pause between two bytes of a drip; a drip lasts at least ten times kShort.
constexpr milliseconds kGap = 50ms;

const std::string kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// One HTTP/2 frame: length, type, flags, stream id and payload.
std::string frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload) {
  std::string out;
  for (int shift : {16, 8, 0}) out += static_cast<char>((payload.size() >> shift) & 0xff);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>((stream >> shift) & 0xff);
  return out.append(payload);
}

const std::string kSettings = frame(0x4, 0, 0, "");
// SETTINGS_INITIAL_WINDOW_SIZE 0: no answer body may leave.
const std::string kSettingsWindowZero =
    frame(0x4, 0, 0, std::string("\x00\x04\x00\x00\x00\x00", 6));
const std::string kPing = frame(0x6, 0, 0, "12345678");
// "GET /" for host "a" (indexed :method, :scheme and :path, a literal :authority) with a 60-byte
// header "x-long", uncompressed.
const std::string kRequestBlock =
    "\x82\x86\x84\x01\x01"
    "a" +
    std::string("\x00\x06x-long\x3c", 9) + std::string(60, 'a');
constexpr uint8_t kEndStream = 0x1;
constexpr uint8_t kEndHeaders = 0x4;

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A raw loopback TCP client that sees exactly when the server closes. It connects from the
// loopback address `source`, so that tests can be two clients.
class Peer {
 public:
  explicit Peer(uint16_t port, const char* source = "127.0.0.1")
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    const bool bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        bound && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { ::close(fd_); }

  bool connected() const { return connected_; }

  // False when the server has already closed the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  enum class Event { kData, kClosed, kNothing };

  // Waits up to `wait` for the server to send something or to close the connection.
  Event wait(milliseconds wait) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return Event::kNothing;
    char chunk[4096];
    const ssize_t size = ::recv(fd_, chunk, sizeof chunk, 0);
    if (size <= 0) return Event::kClosed;
    received_.append(chunk, static_cast<size_t>(size));
    return Event::kData;
  }

  // Waits up to `wait` for the server to close the connection, keeping what it sends meanwhile.
  bool closed_within(milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const Event event = this->wait(left);
      if (event != Event::kData) return event == Event::kClosed;
    }
  }

  // Asks for "/" and takes the answer; true when it is a 200 one, whole by the time the server
  // closes the connection.
  bool get_answered() {
    if (!send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")) return false;
    return closed_within(60 * kGap) && received_.starts_with("HTTP/1.1 200");
  }

  // Asks for the head of "/" on the kept connection; true when a 200 answer comes.
  bool head_answered() {
    const size_t before = received_.size();
    if (!send("HEAD / HTTP/1.1\r\nHost: a\r\n\r\n")) return false;
    while (received_.find("\r\n\r\n", before) == std::string::npos) {
      if (wait(60 * kGap) != Event::kData) return false;
    }
    return received_.substr(before).starts_with("HTTP/1.1 200");
  }

  // Sends `bytes` one at a time, kGap apart; true when the server closed the connection before
  // the last one was sent. With nothing to send, waits as long as a drip of 60 bytes.
  bool closed_during_drip(std::string_view bytes) {
    if (bytes.empty()) return closed_within(60 * kGap);
    for (char byte : bytes) {
      if (!send({&byte, 1}) || closed_within(kGap)) return true;
    }
    return false;
  }

  const std::string& received() const { return received_; }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

Limits short_limits() {
  Limits limits;
  limits.head_timeout = kShort;
  limits.idle_timeout = kShort;
  limits.head_limit = 1024;
  return limits;
}

uint16_t short_server() {
  static const uint16_t port = start_server(0, short_limits()).get().value();
  return port;
}

struct HostileCase {
  std::string name;
  std::string at_once;
  std::string dripped;  // one byte at a time; empty: nothing more is sent
};

const HostileCase kHostileCases[] = {
    {"Http1HeadDripped", "", "GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(60, 'a')},
    {"Http1NextHeadDrippedOnAKeptConnection", "GET / HTTP/1.1\r\nHost: a\r\n\r\n",
     "GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(60, 'a')},
    {"Http2PrefaceDripped", "", kPreface + kSettings + repeat(kPing, 2)},
    {"Http2IdleAndSilent", kPreface + kSettings, ""},
    {"Http2IdleAndPinging", kPreface + kSettings, repeat(kPing, 4)},
    {"Http2RequestHeadDripped",
     kPreface + kSettings + frame(0x1, kEndStream | kEndHeaders, 1, kRequestBlock).substr(0, 9),
     kRequestBlock},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileClient : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileClient, IsClosedWhateverItTrickles) {
  Peer peer(short_server());
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(peer.send(GetParam().at_once));
  EXPECT_TRUE(peer.closed_during_drip(GetParam().dripped));
  // Whatever a slow client does, the others are served.
  EXPECT_EQ(test::fetch(short_server(), "GET", "/").status, 200u);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileClient, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return info.param.name; });

TEST(Http2IdleTime, RunsFromTheAcceptNotFromTheEndOfThePreface) {
  Limits limits;
  limits.head_timeout = limits.idle_timeout = 1s;
  const uint16_t port = start_server(0, limits).get().value();
  Peer peer(port);
  ASSERT_TRUE(peer.connected());
  const auto accepted = std::chrono::steady_clock::now();
  const auto since_accept = [&] { return std::chrono::steady_clock::now() - accepted; };
  // The preface in pieces, whole shortly before its deadline; then pings, which are no request.
  for (size_t i = 0; i < kPreface.size(); i += 3) {
    ASSERT_TRUE(peer.send(kPreface.substr(i, 3)));
    std::this_thread::sleep_for(100ms);
  }
  bool closed = !peer.send(kSettings);
  while (!closed && since_accept() < 3s) closed = !peer.send(kPing) || peer.closed_within(100ms);
  EXPECT_TRUE(closed);
  EXPECT_LT(since_accept(), 1500ms);
}

// A server whose deadlines never end a connection while a test runs.
uint16_t patient_server() {
  static const uint16_t port = [] {
    Limits limits;
    limits.head_timeout = limits.idle_timeout = std::chrono::minutes(10);
    return start_server(0, limits).get().value();
  }();
  return port;
}

struct FramingCase {
  std::string name;
  std::string bytes;
};

const std::string kChunkedPost = "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kEndless(256 * 1024, 'a');

// Body framing lines that never end, sent at once.
const FramingCase kFramingCases[] = {
    {"ChunkExtension", kChunkedPost + "1;x=" + kEndless},
    {"ChunkSizeDigits", kChunkedPost + std::string(kEndless.size(), '0')},
    {"Trailer", kChunkedPost + "1\r\na\r\n0\r\nX-Trailer: " + kEndless},
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class EndlessFramingLine : public ::testing::TestWithParam<FramingCase> {};

TEST_P(EndlessFramingLine, ClosesTheConnectionOnceItFillsTheReadBuffer) {
  Peer peer(patient_server());
  ASSERT_TRUE(peer.connected());
  peer.send(GetParam().bytes);  // fails part way when the server closes first
  EXPECT_TRUE(peer.closed_within(60 * kGap));
  EXPECT_EQ(peer.received(), "");
  EXPECT_EQ(test::fetch(patient_server(), "GET", "/").status, 200u);
}

INSTANTIATE_TEST_SUITE_P(Table, EndlessFramingLine, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return info.param.name; });

TEST(HeadLimit, AHeadLargerThanTheLimitClosesTheConnectionAndASmallerOneIsAnswered) {
  for (const auto& [header, answered] :
       {std::pair{std::string(900, 'a'), true}, std::pair{std::string(1100, 'a'), false}}) {
    Peer peer(short_server());
    ASSERT_TRUE(peer.send("GET / HTTP/1.1\r\nHost: a\r\nX: " + header + "\r\n\r\n"));
    EXPECT_TRUE(peer.closed_within(60 * kGap));
    EXPECT_EQ(peer.received().starts_with("HTTP/1.1 200 OK"), answered) << header.size();
  }
}

// Streams of an HTTP/2 connection, by how the server ended them so far: with its answer's
// HEADERS, or refused (RST_STREAM with REFUSED_STREAM, to be asked again).
struct StreamEnds {
  std::set<uint32_t> answered;
  std::set<uint32_t> refused;
};

StreamEnds stream_ends(std::string_view bytes) {
  StreamEnds ends;
  while (bytes.size() >= 9) {
    const auto byte = [&](size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    };
    const size_t length = byte(0) << 16 | byte(1) << 8 | byte(2);
    if (bytes.size() < 9 + length) break;
    const uint32_t stream = (byte(5) & 0x7f) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8);
    if (byte(3) == 0x1) ends.answered.insert(stream);
    if (byte(3) == 0x3 && length == 4 && byte(12) == 0x7) ends.refused.insert(stream);
    bytes.remove_prefix(9 + length);
  }
  return ends;
}

// Waits until the server has ended `count` streams in all, answered or refused.
StreamEnds wait_for_stream_ends(Peer& peer, size_t count) {
  for (int tries = 0; tries < 100; ++tries) {
    const StreamEnds ends = stream_ends(peer.received());
    if (ends.answered.size() + ends.refused.size() >= count) return ends;
    if (peer.wait(kGap) == Peer::Event::kClosed) break;
  }
  return stream_ends(peer.received());
}

std::string requests(uint32_t first_stream, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += frame(0x1, kEndStream | kEndHeaders, first_stream + 2 * i, kRequestBlock);
  }
  return out;
}

TEST(Http2Streams, PastEightAtOnceAreRefusedAndAnsweredWhenAskedAgain) {
  Peer peer(short_server());
  ASSERT_TRUE(peer.send(kPreface + kSettings + requests(1, 12)));
  StreamEnds ends = wait_for_stream_ends(peer, 12);
  EXPECT_EQ(ends.answered, (std::set<uint32_t>{1, 3, 5, 7, 9, 11, 13, 15}));
  EXPECT_EQ(ends.refused, (std::set<uint32_t>{17, 19, 21, 23}));
  ASSERT_TRUE(peer.send(requests(25, 4)));
  ends = wait_for_stream_ends(peer, 16);
  EXPECT_EQ(ends.answered.size(), 12u);
  EXPECT_TRUE(ends.answered.contains(31));
}

// The server is given the whole of a connection's request before anything else is asked.
test::Answer fetch_closing(uint16_t port, const std::string& target) {
  test::Connection connection(port);
  connection.send_raw("GET " + target + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  return connection.read();
}

// Four connections at most; no client here is closed for its slowness while the tests run.
uint16_t capped_server(milliseconds held_answer_timeout = std::chrono::minutes(10)) {
  Limits limits;
  limits.max_connections = 4;
  limits.head_timeout = limits.idle_timeout = std::chrono::minutes(10);
  limits.held_answer_timeout = held_answer_timeout;
  return start_server(0, limits).get().value();
}

TEST(ConnectionCap, ANewClientTakesThePlaceOfTheConnectionIdleLongest) {
  const uint16_t port = capped_server();
  // Four kept connections, idle in this order once each has had its answer.
  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(idle.back()->head_answered()) << i;
  }
  EXPECT_EQ(fetch_closing(port, "/").status, 200u);
  EXPECT_TRUE(idle[0]->closed_within(60 * kGap));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(idle[i]->head_answered()) << i;
}

TEST(ConnectionCap, ANewClientIsRefusedWhileEveryConnectionIsBusy) {
  const uint16_t port = capped_server();

  // Answers a window of 0 holds back, for less than the time that makes them wait for their
  // clients: each keeps its connection busy. The answer to the ping shows that the server has
  // read the request before it.
  std::vector<std::unique_ptr<Peer>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(busy.back()->send(kPreface + kSettingsWindowZero +
                                  frame(0x1, kEndStream | kEndHeaders, 1, kRequestBlock) + kPing));
    const std::string ping_answer = frame(0x6, 0x1, 0, "12345678");
    for (int tries = 0; busy.back()->received().find(ping_answer) == std::string::npos; ++tries) {
      ASSERT_LT(tries, 100) << i;
      ASSERT_FALSE(busy.back()->closed_within(kGap)) << i;
    }
  }
  Peer refused(port);
  ASSERT_TRUE(refused.connected());
  refused.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_TRUE(refused.closed_within(60 * kGap));
  EXPECT_EQ(refused.received(), "");
  // One address holding more than half the cap makes room for another one's client.
  EXPECT_TRUE(Peer(port, "127.0.0.2").get_answered());
  EXPECT_EQ(test::fetch_h2_from("127.0.0.2", port, "GET", "/").status, 200u);

  // Once a busy client goes, its place is free again.
  busy.pop_back();
  test::Answer answer;
  for (int tries = 0; tries < 100 && answer.status == 0; ++tries) {
    Peer peer(port);
    peer.send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    if (peer.closed_within(60 * kGap) && peer.received().starts_with("HTTP/1.1 200")) {
      answer.status = 200;
    }
  }
  EXPECT_EQ(answer.status, 200u);
}

// Ways in which one client address holds every place at the cap.
struct HoldCase {
  std::string name;
  std::string bytes;
};

const HoldCase kHoldCases[] = {
    {"Http1HeadWithoutItsBody", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n"},
    {"Http2HeadersWithoutEndStream",
     kPreface + kSettings + frame(0x1, kEndHeaders, 1, kRequestBlock)},
    {"Http2WindowZero",
     kPreface + kSettingsWindowZero + frame(0x1, kEndStream | kEndHeaders, 1, kRequestBlock)},
    // A text larger than the socket buffers of both ends.
    {"Http1AnswerNotRead", "GET /playlist.txt HTTP/1.1\r\nHost: a\r\n\r\n"},
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class HeldCap : public ::testing::TestWithParam<std::tuple<HoldCase, bool>> {};

// The probe comes from the same address, which holds more than its share: only a connection
// that waits for its client makes room for it.
TEST_P(HeldCap, AConnectionWaitingForItsClientMakesRoom) {
  const auto& [hold, http2] = GetParam();
  set_served_field("playlist", std::string(32 * 1024 * 1024, 'p'));
  const uint16_t port = capped_server(kShort);
  std::vector<std::unique_ptr<Peer>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Peer>(port));
    ASSERT_TRUE(held.back()->send(hold.bytes)) << i;
  }
  // Held-back answers outlast the time a client may hold one back.
  std::this_thread::sleep_for(3 * kShort);
  if (http2) {
    EXPECT_EQ(test::fetch_h2(port, "GET", "/").status, 200u);
  } else {
    EXPECT_TRUE(Peer(port).get_answered());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldCap,
                         ::testing::Combine(::testing::ValuesIn(kHoldCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "ProbedOverHttp2" : "ProbedOverHttp1");
                         });

// HTTP/2 with a window of 0: the first request's answer can never leave. Every kRotate the client
// asks again and resets its oldest stream (or first resets its only stream, then asks again), so
// it always has an answer on its way and sends a few bytes a second, yet the client takes no
// byte of any answer.
class RotatingHolder {
 public:
  RotatingHolder(uint16_t port, const char* source, bool reset_first)
      : port_(port), source_(source), reset_first_(reset_first) {
    open();
  }

  // Keeps the connection held: rotates its streams when due, re-opens it once the server closed
  // it. True when it was re-opened.
  bool keep_up(std::chrono::steady_clock::time_point now) {
    if (peer_->wait(milliseconds(0)) == Peer::Event::kClosed) {
      open();
      return true;
    }
    if (now < next_rotation_) return false;
    next_rotation_ = now + kRotate;
    const std::string ask = frame(0x1, kEndStream | kEndHeaders, next_stream_, kRequestBlock);
    const std::string reset = frame(0x3, 0, oldest_stream_, std::string("\x00\x00\x00\x08", 4));
    peer_->send(reset_first_ ? reset + ask : ask + reset);
    oldest_stream_ += 2;
    next_stream_ += 2;
    return false;
  }

  static constexpr milliseconds kRotate = 100ms;

 private:
  void open() {
    peer_ = std::make_unique<Peer>(port_, source_);
    peer_->send(kPreface + kSettingsWindowZero +
                frame(0x1, kEndStream | kEndHeaders, 1, kRequestBlock));
    oldest_stream_ = 1;
    next_stream_ = 3;
    next_rotation_ = std::chrono::steady_clock::now() + kRotate;
  }

  uint16_t port_;
  const char* source_;
  bool reset_first_;
  std::unique_ptr<Peer> peer_;
  uint32_t oldest_stream_ = 1;
  uint32_t next_stream_ = 3;
  std::chrono::steady_clock::time_point next_rotation_;
};

// Several client addresses holding the cap together with rotating HTTP/2 streams, on a thread of
// their own. A connection the server closes is opened again at once.
class RotatingAttack {
 public:
  RotatingAttack(uint16_t port, const std::vector<std::string>& sources, int per_source,
                 bool reset_first)
      : thread_([this, port, sources, per_source, reset_first](std::stop_token stop) {
          std::vector<std::unique_ptr<RotatingHolder>> holders;
          for (int i = 0; i < per_source; ++i) {
            for (const std::string& source : sources) {
              holders.push_back(
                  std::make_unique<RotatingHolder>(port, source.c_str(), reset_first));
            }
          }
          while (!stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now();
            for (auto& holder : holders) reopened_ += holder->keep_up(now);
            std::this_thread::sleep_for(10ms);
          }
        }) {}

  int reopened() const { return reopened_; }

 private:
  std::atomic<int> reopened_ = 0;
  std::jthread thread_;
};

std::vector<std::string> loopback_sources(int count, int first) {
  std::vector<std::string> sources;
  for (int i = 0; i < count; ++i) sources.push_back("127.0.0." + std::to_string(first + i));
  return sources;
}

struct SharedCapCase {
  std::string name;
  int addresses;  // from 127.0.0.10 on
  int per_address;
  // Where new clients come from. From an address that holds the whole cap, only connections
  // that wait for their client make room.
  const char* newcomer;
  bool reset_first = false;
};

const SharedCapCase kSharedCapCases[] = {
    {"OneAddressAndNewClientsFromIt", 1, 16, "127.0.0.10"},
    {"OneAddressResettingItsOnlyStreamAndNewClientsFromIt", 1, 16, "127.0.0.10", true},
    {"TwoAddresses", 2, 16, "127.0.0.200"},
    {"SixteenAddresses", 16, 4, "127.0.0.200"},
};

void PrintTo(const SharedCapCase& c, std::ostream* out) { *out << c.name; }

class SharedCap : public ::testing::TestWithParam<SharedCapCase> {
 protected:
  // The cap is exactly what the attacking addresses hold together.
  uint16_t start() {
    Limits limits;
    limits.max_connections = static_cast<size_t>(GetParam().addresses * GetParam().per_address);
    limits.head_timeout = limits.idle_timeout = std::chrono::minutes(10);
    limits.held_answer_timeout = kShort;
    return start_server(0, limits).get().value();
  }

  std::unique_ptr<RotatingAttack> attack(uint16_t port) {
    auto attack = std::make_unique<RotatingAttack>(port, loopback_sources(GetParam().addresses, 10),
                                                   GetParam().per_address, GetParam().reset_first);
    // Every attacking connection has held its answers longer than the grace time.
    std::this_thread::sleep_for(3 * kShort);
    return attack;
  }
};

constexpr int kProbes = 10;
constexpr int kAnsweredAtLeast = 9;

TEST_P(SharedCap, ANewClientIsAnsweredOverHttp1AndHttp2) {
  const uint16_t port = start();
  const auto running = attack(port);
  int answered = 0;
  for (int i = 0; i < kProbes; ++i) {
    if (i % 2 == 0) {
      answered += Peer(port, GetParam().newcomer).get_answered();
    } else {
      answered += test::fetch_h2_from(GetParam().newcomer, port, "GET", "/").status == 200;
    }
  }
  EXPECT_GE(answered, kAnsweredAtLeast);
}

// A TV box keeps its connection and asks every now and then; when the server closed it, it
// connects again and asks once more.
TEST_P(SharedCap, AKeptAliveTvBoxIsAnswered) {
  const uint16_t port = start();
  auto box = std::make_unique<Peer>(port, "127.0.0.201");
  ASSERT_TRUE(box->head_answered());
  const auto running = attack(port);
  int answered = 0;
  for (int i = 0; i < 2 * kProbes; ++i) {
    bool ok = box->head_answered();
    if (!ok) {
      box = std::make_unique<Peer>(port, "127.0.0.201");
      ok = box->head_answered();
    }
    answered += ok;
    std::this_thread::sleep_for(kShort / 3);
  }
  EXPECT_GE(answered, 2 * kAnsweredAtLeast);
}

INSTANTIATE_TEST_SUITE_P(Table, SharedCap, ::testing::ValuesIn(kSharedCapCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace lumtra::server
