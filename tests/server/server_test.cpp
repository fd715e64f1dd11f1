/*
 * End-to-end tests of the server over HTTP/1.1 and HTTP/2: routes, methods and headers, keep-alive
 * and pipelining, request bodies it skips or refuses, unreadable requests, IPv4-only listening,
 * close-on-exec sockets, a taken port, and texts replaced while clients read. Most tests share one
 * server that server_port() starts lazily with kPlaylist and kConfiguration; a test that sets a
 * text sets it back at its end, since later tests expect these texts.
 */
#include "server/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/client.hpp"
#include "server/served_content.hpp"

namespace lumtra::server {
namespace {

// Tests compare these bytes whole, so any re-encoding of the non-ASCII part fails them.
const std::string kPlaylist = "#EXTM3U\n#EXTINF:-1,一台\nhttp://192.0.2.1/a.m3u8\n";
const std::string kConfiguration = R"({"sites":[],"spider":"./jar"})";
// The index page byte for byte, leading newline and trailing indentation included; Content-Length
// is checked against its size.
const std::string kLinkPage =
    "\n"
    "    <ul>\n"
    "    <a target=_blank href=/playlist.txt>playlist.txt</a><br>\n"
    "    <a target=_blank href=/playlist.m3u>playlist.m3u</a><br>\n"
    "    <a target=_blank href=/playlist.m3u8>playlist.m3u8</a><br>\n"
    "    <a target=_blank href=/lumtra.json>lumtra.json</a>\n"
    "    </ul>\n"
    "    ";

uint16_t server_port() {
  // Both texts are set before the start so the first request already sees them; the lambda runs
  // once, on the first call.
  static const uint16_t port = [] {
    set_served_field("playlist", kPlaylist);
    set_served_field("lumtra", kConfiguration);
    return start_server(0).get().value();
  }();
  return port;
}

struct RouteCase {
  std::string method;
  std::string target;
  unsigned status;
  std::string content_type;  // empty: no Content-Type header expected
  std::string body;          // what GET would send; HEAD gets its length only
};

// POST /nowhere getting 404 while POST /lumtra.json gets 405 shows the path is matched before the
// method. Paths match exactly and case-sensitively and the query is ignored, so "/?" routes as
// "/".
const RouteCase kRouteCases[] = {
    {"GET", "/", 200, "text/html", kLinkPage},
    {"GET", "/playlist.txt", 200, "text/plain; charset=utf-8", kPlaylist},
    {"GET", "/playlist.m3u", 200, "application/x-mpegURL", kPlaylist},
    {"GET", "/playlist.m3u8", 200, "application/x-mpegURL", kPlaylist},
    {"GET", "/lumtra.json", 200, "application/json", kConfiguration},
    {"GET", "/playlist.txt?download=1&x", 200, "text/plain; charset=utf-8", kPlaylist},
    {"GET", "/?", 200, "text/html", kLinkPage},
    {"HEAD", "/", 200, "text/html", kLinkPage},
    {"HEAD", "/playlist.m3u8", 200, "application/x-mpegURL", kPlaylist},
    {"HEAD", "/lumtra.json", 200, "application/json", kConfiguration},
    {"POST", "/lumtra.json", 405, "", ""},
    {"PUT", "/playlist.txt", 405, "", ""},
    {"DELETE", "/", 405, "", ""},
    {"OPTIONS", "/playlist.m3u", 405, "", ""},
    {"GET", "/playlist.txt/", 404, "", ""},
    {"GET", "/Playlist.txt", 404, "", ""},
    {"GET", "/favicon.ico", 404, "", ""},
    {"GET", "/lumtra.json/more", 404, "", ""},
    {"HEAD", "/index.html", 404, "", ""},
    {"POST", "/nowhere", 404, "", ""},
};

// answer is non-const because map operator[] may insert; a missing Content-Length or Date then
// reads as empty and fails. HEAD expects the GET body's length with no body; error answers expect
// length 0.
void expect_answer(const RouteCase& c, test::Answer& answer) {
  SCOPED_TRACE(c.method + " " + c.target);
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.body, c.method == "HEAD" ? "" : c.body);
  EXPECT_EQ(answer.headers["content-length"], std::to_string(c.body.size()));
  EXPECT_FALSE(answer.headers["date"].empty());
  // With length and date removed, the remaining headers must equal the expected set exactly:
  // Content-Type when given and Allow on 405, so any extra header fails.
  std::map<std::string, std::string> rest = answer.headers;
  rest.erase("content-length");
  rest.erase("date");
  std::map<std::string, std::string> expected;
  if (!c.content_type.empty()) expected["content-type"] = c.content_type;
  if (c.status == 405) expected["allow"] = "GET, HEAD";
  EXPECT_EQ(rest, expected);
}

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, AnswerOverHttp1) {
  test::Answer answer = test::fetch(server_port(), GetParam().method, GetParam().target);
  expect_answer(GetParam(), answer);
}

TEST_P(Routes, AnswerOverHttp2PriorKnowledge) {
  test::Answer answer = test::fetch_h2(server_port(), GetParam().method, GetParam().target);
  expect_answer(GetParam(), answer);
}

INSTANTIATE_TEST_SUITE_P(Table, Routes, ::testing::ValuesIn(kRouteCases));

TEST(Server, KeepsAConnectionOpenAcrossRequestsAndPipelining) {
  test::Connection connection(server_port());
  EXPECT_EQ(connection.request("GET", "/lumtra.json").body, kConfiguration);
  // A 405 on a 100 000-byte body keeps the connection usable: the body is read past before the
  // HEAD that follows.
  EXPECT_EQ(connection.request("POST", "/lumtra.json", std::string(100'000, 'x')).status, 405u);
  EXPECT_EQ(connection.request("HEAD", "/playlist.txt").body, "");
  connection.send_raw(
      "GET /playlist.m3u HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(connection.read().body, kPlaylist);
  EXPECT_EQ(connection.read().body, kLinkPage);
}

// Chunked request bodies, sent in one piece and byte by byte: each is dropped whole and the
// request after it on the same connection is answered.
TEST(Server, DropsAChunkedBodyAndAnswersTheNextRequest) {
  const std::string head =
      "POST /lumtra.json HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hex, so "A" is 10 and matches "0123456789"; the cases add extensions with a
  // quoted value, a space before ";", "00" as the last chunk, trailers, and a 15 000-byte
  // extension.
  const std::string bodies[] = {
      "5\r\nhello\r\n0\r\n\r\n",
      "A;name=value;q=\"x y\"\r\n0123456789\r\n1 ;ext\r\nz\r\n00\r\n\r\n",
      "3\r\nabc\r\n0\r\nX-Trailer: one\r\nX-Other: two\r\n\r\n",
      "1;x=" + std::string(15'000, 'e') + "\r\na\r\n0\r\n\r\n",
  };
  for (const std::string& body : bodies) {
    for (const bool dripped : {false, true}) {
      test::Connection connection(server_port());
      const std::string request = head + body + "GET /playlist.m3u HTTP/1.1\r\nHost: a\r\n\r\n";
      // Only short requests are dripped byte by byte; the long-extension case is sent whole in
      // both passes.
      if (dripped && body.size() < 100) {
        for (char byte : request) connection.send_raw({&byte, 1});
      } else {
        connection.send_raw(request);
      }
      // The GET after each body must be answered with the playlist, so the body has to be skipped
      // exactly to its end.
      EXPECT_EQ(connection.read().status, 405u) << body.substr(0, 40);
      EXPECT_EQ(connection.read().body, kPlaylist) << body.substr(0, 40);
    }
  }
}

// Broken chunk framing ends the connection without an answer.
TEST(Server, ClosesOnBrokenChunkFraming) {
  const std::string head =
      "POST /lumtra.json HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
  // A non-hex size, data not followed by CRLF, a bare LF after the size, an empty size before an
  // extension, and a very long hex size.
  for (const char* body :
       {"x\r\n", "5\r\nhelloXX", "3\nabc\r\n", ";x\r\n", "FFFFFFFFFFFFFFFFF\r\n"}) {
    test::Connection connection(server_port());
    connection.send_raw(head + body);
    EXPECT_TRUE(connection.closed_by_server()) << body;
  }
}

TEST(Server, ClosesAfterAnAnswerWhenTheClientAsks) {
  // The second request is HTTP/1.0 with no Connection header, whose default is to close after the
  // answer.
  for (const char* request : {"GET /lumtra.json HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                              "GET /lumtra.json HTTP/1.0\r\n\r\n"}) {
    test::Connection connection(server_port());
    connection.send_raw(request);
    EXPECT_EQ(connection.read().body, kConfiguration) << request;
    EXPECT_TRUE(connection.closed_by_server()) << request;
  }
}

TEST(Server, AnswersARequestWhoseBodyItWillNotReadAndThenCloses) {
  // Content-Length promises 5 000 000 bytes but 1 500 000 are sent; the second request waits on
  // 100-continue and never sends its 10 bytes. Each gets 405 with Connection: close instead of its
  // body being read.
  const std::string long_body =
      "POST /lumtra.json HTTP/1.1\r\nHost: a\r\nContent-Length: 5000000\r\n\r\n" +
      std::string(1'500'000, 'b');
  const std::string waiting =
      "PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n";
  for (const std::string& request : {long_body, waiting}) {
    test::Connection connection(server_port());
    connection.send_raw(request);
    test::Answer answer = connection.read();
    EXPECT_EQ(answer.status, 405u);
    EXPECT_EQ(answer.headers["connection"], "close");
    EXPECT_TRUE(connection.closed_by_server());
  }
}

TEST(Server, ClosesAConnectionWhoseRequestCannotBeRead) {
  // An unparsable request line, and a head over 16 KiB under the default limits; afterwards
  // another client is still answered.
  for (const std::string& bytes :
       {std::string("NOT A REQUEST\r\n\r\n"),
        "GET / HTTP/1.1\r\nHost: a\r\nX: " + std::string(16 * 1024, 'a') + "\r\n\r\n"}) {
    test::Connection connection(server_port());
    connection.send_raw(bytes);
    EXPECT_TRUE(connection.closed_by_server());
  }
  EXPECT_EQ(test::fetch(server_port(), "GET", "/lumtra.json").body, kConfiguration);
}

TEST(Server, ServesANewTextAfterCache) {
  const uint16_t port = server_port();
  // Key "Lumtra" lower-cases to the configuration field; the old text is restored at the end for
  // later tests on the shared server.
  set_served_field("Lumtra", "{not json at all");
  EXPECT_EQ(test::fetch(port, "GET", "/lumtra.json").body, "{not json at all");
  EXPECT_EQ(test::fetch_h2(port, "GET", "/lumtra.json").body, "{not json at all");
  set_served_field("lumtra", kConfiguration);
}

TEST(Server, SendsALargeTextWholeOverHttp2) {
  const uint16_t port = server_port();
  // 3 MiB + 7 bytes is far past HTTP/2's initial 65 535-byte flow-control window, so sending
  // depends on window updates; a letter every 4096 bytes catches a misordered piece.
  std::string large(3 * 1024 * 1024 + 7, 'x');
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  set_served_field("playlist", large);
  EXPECT_TRUE(test::fetch_h2(port, "GET", "/playlist.m3u8").body == large);
  set_served_field("playlist", kPlaylist);
}

// A header longer than one read is decoded across reads: what the decoder holds meanwhile
// survives the memory an idle connection gives back.
TEST(Server, AnswersARequestWhoseHeadersSpanSeveralReadsOverHttp2) {
  const uint16_t port = server_port();
  // 7000 bytes of query make the :path header long enough to arrive in several reads.
  std::string query(7000, 'q');
  for (size_t i = 0; i < query.size(); i += 7) query[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(test::fetch_h2(port, "GET", "/lumtra.json?x=" + query).body, kConfiguration);
  EXPECT_EQ(test::fetch_h2(port, "GET", "/lumtra.json").status, 200u);
}

TEST(Server, RoutesByThePathOfAnyRequestTargetForm) {
  test::Connection connection(server_port());
  // Absolute form with a path routes by that path, absolute form with none routes as "/", and the
  // asterisk form matches no route.
  for (const auto& [target, status] : {std::pair{"http://127.0.0.1/lumtra.json?a=b", 200u},
                                       {"http://127.0.0.1", 200u},
                                       {"http://127.0.0.1/lumtra.json/", 404u},
                                       {"*", 404u}}) {
    connection.send_raw(std::string("GET ") + target + " HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(connection.read().status, status) << target;
  }
}

TEST(Server, ListensOnIpv4Only) {
  test::net::io_context context;
  test::tcp::socket socket(context);
  test::beast::error_code error;
  socket.connect(test::tcp::endpoint(test::net::ip::make_address("::1"), server_port()), error);
  EXPECT_TRUE(error);
}

// Sockets of the server side found through /proc: the listener, and the connection accepted from
// the client at `client_port`. Connections of earlier tests may still be closing: they are left
// out, or they could stand in for the one this test waits for.
std::set<std::string> server_socket_inodes(uint16_t port, uint16_t client_port) {
  // Each line of /proc/net/tcp gives local and remote addresses as hex IP:port, then state and, in
  // the tenth field, the socket inode; the first getline skips the header line.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::set<std::string> inodes;
  char local_port[8];
  char listener_peer[8];
  char client_peer[8];
  // Ports appear as four upper-case hex digits, e.g. 8080 as ":1F90"; a listener's remote port is
  // 0, hence ":0000".
  std::snprintf(local_port, sizeof local_port, ":%04X", port);
  std::snprintf(listener_peer, sizeof listener_peer, ":%04X", 0);
  std::snprintf(client_peer, sizeof client_peer, ":%04X", client_port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const bool ours = remote.ends_with(listener_peer) || remote.ends_with(client_peer);
    // A connection not yet accepted has no socket, and so inode 0.
    if (local.ends_with(local_port) && ours && inode != "0") inodes.insert(inode);
  }
  return inodes;
}

TEST(Server, StartedProgramsInheritNeitherTheListenerNorConnections) {
  const uint16_t port = server_port();
  test::net::io_context context;
  test::tcp::socket client(context);
  client.connect(test::tcp::endpoint(test::net::ip::make_address("127.0.0.1"), port));
  const uint16_t client_port = client.local_endpoint().port();
  std::set<std::string> inodes;
  // Accepting is asynchronous, so the table is read again every 5 ms, for about a second at most,
  // until both sockets show up.
  for (int tries = 0; tries < 200 && inodes.size() < 2; ++tries) {
    inodes = server_socket_inodes(port, client_port);
    if (inodes.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(inodes.size(), 2u) << "listener and accepted connection";

  size_t checked = 0;
  // The server runs in this process, so its descriptors appear in /proc/self/fd as links named
  // "socket:[inode]"; substr strips the 8-character prefix and the closing bracket.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || !target.starts_with("socket:[")) continue;
    if (!inodes.contains(target.substr(8, target.size() - 9))) continue;
    const int fd = std::stoi(entry.path().filename().string());
    // FD_CLOEXEC closes the descriptor across exec, so a program started from this process does
    // not inherit it.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
    ++checked;
  }
  EXPECT_GE(checked, 2u);
}

TEST(Server, ReportsATakenPortAndLeavesTheRestRunning) {
  const uint16_t port = server_port();
  test::net::io_context context;
  test::tcp::acceptor holder(context, test::tcp::endpoint(test::net::ip::address_v4::any(), 0));
  const uint16_t taken = holder.local_endpoint().port();

  ::testing::internal::CaptureStderr();
  // The failed start writes its report to stderr and resolves to an error instead of a port.
  const auto bound = start_server(taken).get();
  const std::string output = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(bound.has_value());
  EXPECT_EQ(output, "server: cannot listen on 0.0.0.0:" + std::to_string(taken) + ": " +
                        bound.error() + "\n");
  set_served_field("playlist", "still published");
  EXPECT_EQ(test::fetch(port, "GET", "/playlist.txt").body, "still published");
  set_served_field("playlist", kPlaylist);
}

// Readers on many connections while the playlist is replaced again and again: each body must
// be one whole version (1 MB of a single repeated byte), never a mix of two.
TEST(Server, EveryBodyIsOneWholeVersionWhileCacheReplacesIt) {
  constexpr size_t kSize = 1024 * 1024;
  constexpr int kVersions = 40;
  constexpr int kReaders = 8;
  const uint16_t port = server_port();
  set_served_field("playlist", std::string(kSize, 'a'));

  std::atomic<bool> writing = true;
  std::atomic<int> mixed = 0;
  std::atomic<int> bodies = 0;
  std::vector<std::jthread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      test::Connection connection(port);
      while (writing) {
        const std::string body = connection.request("GET", "/playlist.txt").body;
        // The size test comes first, so front() never runs on an empty body; a 1 MiB body of one
        // repeated byte is one whole version.
        const bool whole =
            body.size() == kSize && body.find_first_not_of(body.front()) == std::string::npos;
        if (!whole) ++mixed;
        ++bodies;
      }
    });
  }
  for (int version = 0; version < kVersions; ++version) {
    // Version v fills the text with 'a' + v % 26, so 40 versions run through the alphabet about
    // one and a half times.
    set_served_field("playlist", std::string(kSize, static_cast<char>('a' + version % 26)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  writing = false;
  // Clearing the jthreads joins them, so every reader has stopped before the counters are checked.
  readers.clear();

  EXPECT_EQ(mixed, 0);
  // More bodies than readers means at least one reader got more than one body.
  EXPECT_GT(bodies, kReaders);
  set_served_field("playlist", kPlaylist);
}

}  // namespace
}  // namespace lumtra::server
