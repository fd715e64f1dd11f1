/*
 * Tests check_url against loopback servers. Any 2xx answer gives true and other statuses give
 * false. Eleven redirects, a refused connection, a bad host, an untrusted certificate and a silent
 * server each give an error. The tests also check that the browser User-Agent is sent and that an
 * endless body is not read. Table tests pin the prefix rules of is_http_url and has_ipv6_literal.
 */
#include "checks/http_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using test::HttpFixture;
using test::TcpPort;

class CheckUrlTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& server = fixture_.server();
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("fine", "text/plain");
    });
    // The status in the path is echoed back, so one route covers every code.
    server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("<html>status</html>", "text/html");
    });
    // /rN redirects N times, through /r(N-1) down to /r0, which answers done.
    server.Get(R"(/r(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content("done", "text/plain");
      } else {
        res.set_redirect("/r" + std::to_string(n - 1));
      }
    });
    // Handlers run on the server's threads, so mutex_ guards agent_ against the test thread that
    // reads it.
    server.Get("/agent", [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard lock(mutex_);
      agent_ = req.get_header_value("User-Agent");
      res.set_content("", "text/plain");
    });
    server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // The provider stops only when a write fails, that is when the client hangs up.
      res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    fixture_.start();
  }

  HttpFixture<> fixture_;
  std::mutex mutex_;
  std::string agent_;
};

TEST_F(CheckUrlTest, TrueOnlyForA2xxAnswer) {
  struct Case {
    const char* path;
    std::expected<bool, std::string> answer;
  };
  // 204 and 299 count as 2xx, and 304 gives false rather than being followed. /r10 passes after
  // ten redirects.
  const Case cases[] = {
      {"/ok", true},          {"/status/204", true},  {"/status/299", true}, {"/status/404", false},
      {"/status/500", false}, {"/status/304", false}, {"/r1", true},         {"/r10", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_url(fixture_.url(c.path)), c.answer) << c.path;
  }
}

// /r11 needs eleven redirects, one past what /r10 shows is allowed.
TEST_F(CheckUrlTest, ElevenRedirectsAreAnError) {
  const auto answer = check_url(fixture_.url("/r11"));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("redirect"), std::string::npos) << answer.error();
}

TEST_F(CheckUrlTest, SendsTheBrowserUserAgent) {
  ASSERT_EQ(check_url(fixture_.url("/agent")), true);
  const std::lock_guard lock(mutex_);
  EXPECT_EQ(agent_, BROWSER_USER_AGENT);
  // The length pins the whole header value, not just its presence.
  EXPECT_EQ(agent_.size(), 80u);
}

TEST_F(CheckUrlTest, NeverDownloadsTheBody) {
  // An endless body would run into the 10 s request time-out if it were read.
  EXPECT_EQ(check_url(fixture_.url("/endless")), true);
}

TEST(CheckUrl, ProbeFailureEndsTheCheck) {
  TcpPort refusing;
  const auto answer = check_url(refusing.url("/"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Connection refused");
  // A Windows path has no usable host, so check_url answers the fixed host error without
  // connecting.
  EXPECT_EQ(check_url("C:\\lists\\a.json"), std::unexpected(std::string("无效主机")));
}

TEST(CheckUrl, UntrustedCertificateIsAnError) {
  test::SelfSignedCertificate certificate;
  // The server's self-signed certificate is not trusted, so the check fails at the TLS handshake
  // with an error naming the certificate.
  HttpFixture<httplib::SSLServer> fixture("127.0.0.1", certificate.certificate.get(),
                                          certificate.key.get());
  fixture.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  fixture.start();
  const auto answer = check_url(fixture.url("/", "https"));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
}

TEST(CheckUrl, ServerThatNeverAnswersTimesOut) {
  TcpPort silent("::1");
  // The port listens but nothing answers, so only the request time-out ends the check.
  silent.listen();
  const auto answer = check_url(silent.url("/"));
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("timed out"), std::string::npos) << answer.error();
}

TEST(IsHttpUrl, ComparesTheLowerCasedStart) {
  struct Case {
    const char* text;
    bool http;
  };
  const Case cases[] = {
      {"http://a", true},   {"HTTP://a", true}, {"Https://a", true},  {"https://", true},
      {"http:/a", false},   {"ftp://a", false}, {"rtmp://a", false},  {"proxy://a", false},
      {" http://a", false}, {"", false},        {"httpx://a", false}, {"ＨTTP://a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_http_url(c.text), c.http) << c.text;
}

TEST(HasIpv6Literal, LooksForSchemeFollowedByBracket) {
  struct Case {
    const char* text;
    bool literal;
  };
  // The bracket must follow :// directly, even in an address nested in the query. A bracket after
  // a host, in a path, or with no scheme does not count.
  const Case cases[] = {
      {"http://[::1]:8080/a", true},
      {"http://host/?u=rtmp://[::1]/x", true},
      {"http://host/[::1]", false},
      {"http://host:80/a[1]", false},
      {"[::1]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_ipv6_literal(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace lumtra::checks
