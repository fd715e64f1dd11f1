/*
 * Tests check_host, which only opens a TCP connection to the host and port of a URL, against
 * loopback ports in various states. A success is memoized under the exact URL text and read back
 * through host_probe_memo; a failure is not stored, so the next call probes again. Other tests
 * cover the half-second connect deadline, schemes the probe never speaks, and texts that have no
 * host.
 */
#include "checks/probe.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using test::TcpPort;

TEST(CheckHost, RemembersSuccessesByExactText) {
  auto port = std::make_unique<TcpPort>();
  port->listen();
  const std::string url = port->url("/memo");
  ASSERT_EQ(check_host(url), true);
  EXPECT_TRUE(host_probe_memo().contains(url));

  // Destroying the port closes the listener, so only the memo can still give success for the same
  // text.
  port.reset();  // the host goes down
  EXPECT_EQ(check_host(url), true) << "answered from the memo";
  const std::string other_path = url + "/other";
  EXPECT_FALSE(check_host(other_path)) << "another text is probed afresh";
  EXPECT_FALSE(host_probe_memo().contains(other_path));
}

TEST(CheckHost, ProbesAgainAfterAFailure) {
  // A port that is bound but not yet listening refuses connections, which gives a distinct error
  // from a timeout.
  TcpPort port;  // bound, not yet listening: refuses
  const std::string url = port.url("/later");
  const auto refused = check_host(url);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Connection refused");
  EXPECT_FALSE(host_probe_memo().contains(url));

  port.listen();
  EXPECT_EQ(check_host(url), true);
  EXPECT_TRUE(host_probe_memo().contains(url));
}

TEST(CheckHost, ConnectsWithoutSpeaking) {
  // Listeners that never accept or answer still complete the TCP handshake.
  for (const char* address : {"127.0.0.1", "::1"}) {
    TcpPort port(address);
    port.listen();
    for (const char* scheme : {"http", "https", "rtmp", "rtsp", "ftp"}) {
      const std::string url = port.url("/x", scheme);
      EXPECT_EQ(check_host(url), true) << url;
    }
  }
}

TEST(CheckHost, GivesUpAfterHalfASecond) {
  TcpPort port;
  // With the accept backlog full, the handshake never completes and the probe stops at its
  // deadline.
  port.listen_with_full_backlog();
  const auto result = check_host(port.url("/slow"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "deadline has elapsed");
}

TEST(CheckHost, RejectsTextsWithoutAHost) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: the URL parser's message
  };
  // Windows paths, a file URL and a mailto URL parse without a usable host and get the fixed host
  // error. A bare name, an empty text, and a port above 65535 fail in the URL parser with its own
  // message instead.
  const Case cases[] = {
      {"C:\\lists\\a.json", "无效主机"},
      {"D:/a.txt", "无效主机"},
      {"file:///C:/a.json", "无效主机"},
      {"mailto:someone", "无效主机"},
      {"a.json", nullptr},
      {"", nullptr},
      {"http://127.0.0.1:99999/", nullptr},
  };
  for (const auto& c : cases) {
    const auto result = check_host(c.url);
    ASSERT_FALSE(result) << c.url;
    if (c.error) {
      EXPECT_EQ(result.error(), c.error) << c.url;
    } else {
      EXPECT_FALSE(result.error().empty()) << c.url;
      EXPECT_NE(result.error(), "无效主机") << c.url;
    }
  }
}

}  // namespace
}  // namespace lumtra::checks
