/*
 * Runs get against local cpp-httplib servers from the test support and checks what it answers: the
 * status, final URL, first Content-Type and body. It also covers the headers sent, which redirects
 * are followed and how many, a head callback that can stop before the body, the proxy taken from
 * the environment, and the texts of failures. ClientTest registers every route in SetUp before
 * starting its fixture, and each test asks the fixture for a path's URL.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>

#include "platform/http/http.hpp"
#include "support/loopback.hpp"

namespace lumtra::http {
namespace {

using namespace std::chrono_literals;
using test::HttpFixture;
using test::TcpPort;

// Redirects /r<n> to /r<n-1>, /r0 answers "done".
void serve_redirect_chain(httplib::Server& server) {
  // /r10 takes ten redirects to reach /r0, and /r11 takes eleven.
  server.Get(R"(/r(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("done", "text/plain");
    } else {
      res.set_redirect("/r" + std::to_string(n - 1));
    }
  });
}

class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& server = fixture_.server();
    serve_redirect_chain(server);
    // Answers with the status named in the path and a Location taken from the to parameter, or /r0
    // without one, so each status can be tried against any target.
    server.Get(R"(/to/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", req.has_param("to") ? req.get_param_value("to") : "/r0");
    });
    // Echoes both headers, each empty when the request lacked it.
    server.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(
          "ua=" + req.get_header_value("User-Agent") + ";accept=" + req.get_header_value("Accept"),
          "text/plain");
    });
    // Two Content-Type headers put straight into the header map, which set_content would not give,
    // so the test can check that the client reports the first one.
    server.Get("/two-types", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.headers.emplace("Content-Type", "text/plain; charset=gbk");
      res.headers.emplace("Content-Type", "text/html");
      res.body = "missing";
    });
    // An endless body: only a client that stops after the head gets past it.
    server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
        // Built once and sent for every chunk; the provider returns the write's result, so the
        // stream stops only when a write fails.
        static const std::string block(64 * 1024, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    fixture_.start();
  }

  HttpFixture<> fixture_;
};

TEST_F(ClientTest, AnswersStatusFinalUrlFirstContentTypeAndBody) {
  // A 404 comes back as a response, not as an error.
  const auto response = get(fixture_.url("/two-types"), {});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->final_url, fixture_.url("/two-types"));
  EXPECT_EQ(response->content_type, "text/plain; charset=gbk");
  EXPECT_EQ(response->body, "missing");
}

TEST_F(ClientTest, SendsUserAgentOnlyWhenGiven) {
  auto response = get(fixture_.url("/headers"), {});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "ua=;accept=*/*");
  response = get(fixture_.url("/headers"), {.user_agent = "Agent/1.0 (x)"});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "ua=Agent/1.0 (x);accept=*/*");
}

TEST_F(ClientTest, FollowsTenRedirectsButNotEleven) {
  const auto ten = get(fixture_.url("/r10"), {});
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->final_url, fixture_.url("/r0"));
  EXPECT_EQ(ten->body, "done");
  // The eleventh redirect fails the whole get.
  EXPECT_FALSE(get(fixture_.url("/r11"), {}));
}

TEST_F(ClientTest, FollowsOnlyRedirectStatusesToResolvableLocations) {
  struct Case {
    std::string path;
    long status;  // of the final answer
  };
  const Case cases[] = {
      {"/to/301", 200},
      {"/to/302", 200},
      {"/to/303", 200},
      {"/to/307", 200},
      {"/to/308", 200},
      {"/to/300", 300},
      {"/to/304", 304},
      {"/to/302?to=..%2Fr0", 200},  // resolved against /to/302
      {"/to/302?to=http%3A%2F%2F", 302},
  };
  for (const auto& c : cases) {
    const auto response = get(fixture_.url(c.path), {});
    ASSERT_TRUE(response) << c.path << ": " << response.error();
    EXPECT_EQ(response->status, c.status) << c.path;
  }
  const auto to_ftp = get(fixture_.url("/to/302?to=ftp%3A%2F%2F127.0.0.1%2Fa"), {});
  ASSERT_FALSE(to_ftp);
  EXPECT_NE(to_ftp.error().find("ftp"), std::string::npos) << to_ftp.error();
}

// libcurl is told the same, but a libcurl that could not be told must not read a local file.
TEST_F(ClientTest, RedirectsAreFollowedOnlyToHttpAndHttps) {
  const char* targets[] = {"file:///etc/passwd", "ftp://127.0.0.1:1/a", "data:text/plain,x",
                           "gopher://127.0.0.1:1/"};
  for (const char* target : targets) {
    const auto response =
        get(fixture_.url("/to/302?to=" + httplib::detail::encode_query_param(target)), {});
    ASSERT_FALSE(response) << target << ": " << response->body;
    EXPECT_NE(response.error().find("refused: only http and https are followed"), std::string::npos)
        << response.error();
  }
}

TEST_F(ClientTest, DecidesOnTheFinalHeadBeforeAnyBody) {
  Response seen;
  int calls = 0;
  // The callback sees only the final head, once, after the redirect from /r1 and before any body
  // is read; returning true lets the body be read.
  const auto response = get(fixture_.url("/r1"), {.total_timeout = 10s}, [&](const Response& head) {
    seen = head;
    ++calls;
    return true;
  });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.final_url, fixture_.url("/r0"));
  EXPECT_EQ(seen.content_type, "text/plain");
  EXPECT_TRUE(seen.body.empty());
  EXPECT_EQ(response->body, "done");
}

TEST_F(ClientTest, StopsWithoutReadingADeclinedBody) {
  // Were the body read, the endless stream would end in the time-out error.
  const auto response =
      get(fixture_.url("/endless"), {.total_timeout = 10s}, [](const Response&) { return false; });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->content_type, "video/mp4");
  // Declining still gives a successful response, marked as having no body read.
  EXPECT_FALSE(response->body_read);
  EXPECT_TRUE(response->body.empty());
}

TEST(Client, ServesIpv6Literals) {
  HttpFixture<> fixture("::1");
  fixture.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("six", "text/plain");
  });
  fixture.start();
  const auto response = get(fixture.url("/"), {});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "six");
}

TEST(Client, TakesTheProxyFromTheEnvironment) {
  HttpFixture<> proxy;
  proxy.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("proxied " + req.path, "text/plain");
  });
  proxy.start();
  TcpPort refusing;  // reachable only through the proxy
  const std::string target = refusing.url("/via");
  // The proxy sees the absolute target URL as its request path, hence the expected body. Both
  // no_proxy spellings are cleared so the proxy applies. The environment is reset before any
  // assertion, so a failing one leaves no proxy set for later tests.
  setenv("http_proxy", proxy.url("").c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const auto response = get(target, {});
  setenv("no_proxy", "*", 1);
  setenv("NO_PROXY", "*", 1);
  unsetenv("http_proxy");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "proxied " + target);
}

TEST(Client, FailuresCarryTheClientText) {
  TcpPort refusing;
  TcpPort full_backlog;
  // Connecting to a port with a full accept queue times out, while silent accepts but never
  // answers.
  full_backlog.listen_with_full_backlog();
  TcpPort silent;
  silent.listen();
  test::SelfSignedCertificate certificate;
  HttpFixture<httplib::SSLServer> untrusted("127.0.0.1", certificate.certificate.get(),
                                            certificate.key.get());
  untrusted.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  untrusted.start();

  struct Case {
    const char* what;
    std::string url;
    Options options;
    const char* error_part;
  };
  // silent serves twice, under a total time-out and under a speed floor, and each case expects its
  // own text.
  const Case cases[] = {
      {"scheme other than http(s)",
       "ftp://127.0.0.1:" + std::to_string(refusing.port()) + "/a",
       {},
       "\"ftp\" not supported"},
      {"refused", refusing.url("/"), {}, "couldn't connect"},
      {"connect time-out", full_backlog.url("/"), {.connect_timeout = 300ms}, "timeout"},
      {"request time-out", silent.url("/"), {.total_timeout = 300ms}, "timed out"},
      {"below the speed floor", silent.url("/"), {.speed_floor = SpeedFloor{1, 1s}}, "too slow"},
      {"untrusted certificate", untrusted.url("/", "https"), {}, "certificate"},
      {"not a URL", "http://", {}, "empty host"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.url, c.options);
    ASSERT_FALSE(response) << c.what;
    std::string lower = response.error();
    // Compared in lower case; the cast to unsigned char keeps std::tolower defined for bytes above
    // 127.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find(c.error_part), std::string::npos) << response.error();
  }
}

}  // namespace
}  // namespace lumtra::http
