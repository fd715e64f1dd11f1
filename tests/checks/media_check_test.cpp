#include "checks/media_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "checks/fake_sink.hpp"
#include "checks/fetch.hpp"
#include "checks/runner.hpp"
#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using testing::expected_progress;
using testing::RecordingSink;

constexpr const char* kPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n";

class MediaChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::HttpFixture<>();
    auto& s = server_->server();
    // A body that never ends: reading it would run into the request time-out. It stops when
    // the client hangs up.
    s.Get("/v.mp4", [](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("video/mp4", [](std::size_t, httplib::DataSink& sink) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!released_ && std::chrono::steady_clock::now() < until && sink.write(".", 1)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
      });
    });
    // A playlist that would not end before 256 MiB.
    s.Get("/endless-live", [](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("application/x-mpegURL",
                                     test::repeating_body("#EXTM3U\n", "\n", size_t{256} << 20));
    });
    s.Get("/slow.flv", [](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      r.set_content("x", "video/x-flv");
    });
    auto answer = [](int status, const char* type, const char* body) {
      return [=](const httplib::Request&, httplib::Response& r) {
        r.status = status;
        r.set_content(body, type);
      };
    };
    s.Get("/v.MP4", answer(200, "video/mp4", "data"));
    s.Get("/gone.mp4", answer(404, "text/html", "gone"));
    s.Get("/page", answer(200, "text/html", "<html></html>"));
    s.Get("/live", answer(200, "application/x-mpegURL", kPlaylist));
    s.Get("/live-charset", answer(200, "application/x-mpegURL; charset=utf-8", kPlaylist));
    s.Get("/live-rfc-type", answer(200, "application/vnd.apple.mpegurl", kPlaylist));
    s.Get("/html-as-hls", answer(200, "application/x-mpegURL", "<html>#EXTM3U</html>"));
    s.Get("/refused-by-reader",
          answer(200, "application/x-mpegURL", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"));
    s.Get("/r.mp4", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/page"); });
    s.Get("/r", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/v.MP4"); });
    server_->start();
    v6_server_ = new test::HttpFixture<>("::1");
    v6_server_->server().Get("/page", answer(200, "text/html", "<html></html>"));
    v6_server_->start();
  }
  static void TearDownTestSuite() {
    released_ = true;
    delete server_;
    delete v6_server_;
  }

  static std::string url(const std::string& path) { return server_->url(path); }
  std::string refused() { return "http://127.0.0.1:" + std::to_string(closed_.port()) + "/v.mp4"; }

  static inline test::HttpFixture<>* server_ = nullptr;
  static inline test::HttpFixture<>* v6_server_ = nullptr;
  static inline std::atomic<bool> released_ = false;
  test::TcpPort closed_;
};

TEST_F(MediaChecks, CheckMediaUrl) {
  struct Case {
    std::string url;
    std::string expected;
  } cases[] = {
      {url("/v.mp4"), "true"},  // the body would never end, so it was not read
      {url("/v.mp4?token=1#t"), "true"},
      {url("/v.MP4"), "false"},
      {url("/gone.mp4"), "false"},
      {url("/page"), "false"},
      {url("/live"), "true"},
      {url("/live-charset"), "true"},
      {url("/live-rfc-type"), "false"},
      {url("/html-as-hls"), "false"},
      {url("/refused-by-reader"), "false"},
      {url("/r.mp4"), "true"},  // the address's own path decides, not where it leads
      {url("/r"), "false"},
      {refused(), "error"},
      {"relative/a.mp4", "error"},
  };
  for (const Case& c : cases) {
    auto result = check_media_url(c.url);
    std::string got = result ? (*result ? "true" : "false") : "error";
    EXPECT_EQ(got, c.expected) << c.url;
  }
}

TEST_F(MediaChecks, AnEndlessPlaylistEndsAtTheBound) {
  auto result = check_media_url(url("/endless-live"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), body_too_large(kMaxCheckedTextBytes));
}

TEST_F(MediaChecks, UrlsAccessibilityAnswersAccessibleTextsInInputOrder) {
  std::string v6_page = v6_server_->url("/page");
  std::vector<std::string> urls = {
      url("/slow.flv"),  // first, and slowest: its run ends last
      "#genre#",        url("/live"),     url("/v.mp4"), url("/v.mp4"),
      url("/page"),     url("/gone.mp4"), v6_page,       refused(),
  };
  struct Case {
    CheckOptions options;
    std::vector<std::string> expected;
  } cases[] = {
      {{false, false, true}, {urls[0], urls[2], urls[3], urls[4]}},
      {{false, false, false}, {urls[0], urls[2], urls[3], urls[4], urls[5], v6_page}},
      {{false, true, false}, {urls[0], urls[2], urls[3], urls[4], urls[5]}},
      {{true, false, true}, {urls[0], urls[2], urls[3], urls[4], urls[5], urls[6], v6_page}},
  };
  for (unsigned processors : {2u, 16u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(processors) + " processors, quick " +
                   std::to_string(c.options.quickMode) + " skip " +
                   std::to_string(c.options.skipIpv6) + " m3u8 " +
                   std::to_string(c.options.checkM3u8));
      auto sink = std::make_shared<RecordingSink>();
      EXPECT_EQ(urls_accessibility(urls, c.options, sink, processors), c.expected);
      EXPECT_EQ(sink->payloads(kUrlsAccessibilityEvent), expected_progress(urls.size()));
      EXPECT_EQ(sink->events().size(), urls.size() + 1);
    }
  }
}

TEST_F(MediaChecks, EmptyListSendsNothing) {
  auto sink = std::make_shared<RecordingSink>();
  EXPECT_TRUE(urls_accessibility({}, {false, false, true}, sink).empty());
  EXPECT_TRUE(sink->events().empty());
}

}  // namespace
}  // namespace lumtra::checks
