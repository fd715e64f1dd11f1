/*
 * Checks the URL parser through what callers read: host kind and text, explicit and default ports,
 * and Windows paths read with the drive letter as scheme. It also checks the short error messages,
 * resolution against an opaque base, and the difference between an empty and an absent query or
 * fragment.
 */
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

namespace lumtra::url {
namespace {

// What the callers read from a URL: host kind and text, the port they connect to.
struct HostCase {
  std::string_view input;
  // kind separates hosts that are empty but present from no host at all.
  HostKind kind;
  std::string_view hostname;
  // Only an explicit port differing from the scheme's default; a written default is dropped.
  std::optional<uint16_t> port;
  // The scheme's default port when none is given; empty for schemes without one.
  std::optional<uint16_t> port_or_default;
};

TEST(Url, HostAndPortAsCallersSeeThem) {
  const HostCase cases[] = {
      {"http://Example.COM/a", HostKind::domain, "example.com", {}, 80},
      {"https://example.com:443/", HostKind::domain, "example.com", {}, 443},
      {"https://example.com:8443/", HostKind::domain, "example.com", 8443, 8443},
      {"ws://h/", HostKind::domain, "h", {}, 80},
      {"wss://h/", HostKind::domain, "h", {}, 443},
      {"ftp://h/", HostKind::domain, "h", {}, 21},
      {"rtmp://live.example.com/app", HostKind::opaque, "live.example.com", {}, {}},
      {"rtsp://10.0.0.2:554/s", HostKind::opaque, "10.0.0.2", 554, 554},
      {"http://0x7f.1/", HostKind::ipv4, "127.0.0.1", {}, 80},
      {"http://[::1]:8080/", HostKind::ipv6, "[::1]", 8080, 8080},
      {"http://[0:0:0:0:0:ffff:7f00:1]/", HostKind::ipv6, "[::ffff:7f00:1]", {}, 80},
      {"http://\xE4\xBE\x8B\xE5\xAD\x90.cn/", HostKind::domain, "xn--fsqu00a.cn", {}, 80},
      {"file:///C:/a.json", HostKind::empty, "", {}, {}},
      {"file://localhost/x", HostKind::empty, "", {}, {}},
      {"C:\\lists\\a.json", HostKind::none, "", {}, {}},
      {"mailto:someone@example.com", HostKind::none, "", {}, {}},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    // An empty host still counts as a host.
    EXPECT_EQ(url->has_host(), c.kind != HostKind::none) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->port_or_default(), c.port_or_default) << c.input;
  }
}

TEST(Url, WindowsPathsParseWithTheDriveLetterAsScheme) {
  // A single letter before ':' is a valid scheme. With '/' the rest reads as a path, while
  // backslashes under a non-special scheme leave an opaque path kept as written.
  auto forward = parse("D:/lists/a.txt");
  auto backward = parse("C:\\lists\\a.json");
  ASSERT_TRUE(forward && backward);
  EXPECT_EQ(forward->scheme(), "d");
  EXPECT_EQ(forward->pathname(), "/lists/a.txt");
  EXPECT_EQ(backward->scheme(), "c");
  EXPECT_TRUE(backward->has_opaque_path());
  EXPECT_EQ(backward->pathname(), "\\lists\\a.json");
}

TEST(Url, FailuresCarryShortMessages) {
  // Input without a scheme, including a UNC path, is relative and fails with no base. The other
  // messages name the first rule broken, for example 99999 above the largest port.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.json", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"\\\\server\\share\\a.txt", "relative URL without a base"},
      {"http://h:99999/", "invalid port number"},
      {"http://h:8o/", "invalid port number"},
      {"http://", "empty host"},
      {"http://user@/", "empty host"},
      {"http://a b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://\xEF\xB7\x90/", "invalid international domain name"},
  };
  for (const auto& [input, message] : cases) {
    auto url = parse(input);
    ASSERT_FALSE(url) << input << " gave " << url->href();
    EXPECT_EQ(url.error(), message) << input;
  }
}

TEST(Url, OpaqueBaseTakesOnlyAFragment) {
  auto base = parse("data:text/plain,x");
  ASSERT_TRUE(base);
  // An opaque base cannot resolve a path; only a fragment-only reference succeeds.
  EXPECT_EQ(parse("./a", &*base).error(), "relative URL with a cannot-be-a-base base");
  EXPECT_EQ(parse("#f", &*base)->href(), "data:text/plain,x#f");
}

TEST(Url, QueryAndFragmentDistinguishEmptyFromAbsent) {
  auto bare = parse("http://h/p");
  auto empty = parse("http://h/p?#");
  ASSERT_TRUE(bare && empty);
  // query and fragment are optional, so "?#" gives empty values where a bare URL gives none.
  EXPECT_FALSE(bare->query());
  EXPECT_FALSE(bare->fragment());
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->href(), "http://h/p?#");
}

TEST(Url, MalformedUtf8BecomesReplacementCharacter) {
  // A truncated sequence is one replacement, not one per byte.
  auto url = parse(
      "http://h/a\xFF"
      "b\xE2\x98/?\xC3");
  ASSERT_TRUE(url);
  // Each bad sequence turns into the replacement character, which the URL then percent-encodes as
  // three bytes.
  EXPECT_EQ(url->href(), "http://h/a%EF%BF%BDb%EF%BF%BD/?%EF%BF%BD");
}

}  // namespace
}  // namespace lumtra::url
