#include "checks/media_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checks/fake_sink.hpp"
#include "checks/fetch.hpp"
#include "checks/record_checks.hpp"
#include "checks/runner.hpp"
#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using testing::expected_progress;
using testing::RecordingSink;

constexpr const char* kPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n";

// A playlist that a live-source list reader would also take: its segment is an http address.
constexpr const char* kListedPlaylist =
    "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nhttp://127.0.0.1/a.ts\n#EXT-X-ENDLIST\n";
constexpr const char* kLiveList = "news,http://127.0.0.1/a.ts\n";
constexpr const char* kHtml = "<html><body>#EXTM3U http://127.0.0.1/</body></html>";

std::string ts_packet(char sync = 0x47) {
  std::string packet(188, '\xFF');
  packet[0] = sync;
  return packet;
}
const std::string kFlvHeader("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13);

std::string upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return text;
}

// One answer of a server under some media type, and what each check makes of it.
struct TypedAnswer {
  std::string content_type;  // empty: the answer has no Content-Type header
  std::string body;
  bool endless;  // the body is sent again and again and never ends
  bool stream;   // check_media_url's answer
  bool listed;   // check_txt_url's answer
  int status = 200;
};

std::vector<TypedAnswer> typed_answers() {
  std::vector<TypedAnswer> rows;
  for (std::string type : {"application/vnd.apple.mpegurl", "audio/mpegurl",
                           "application/x-mpegurl", "audio/x-mpegurl"}) {
    for (const std::string& spelled : {type, upper(type)}) {
      for (std::string parameters : {"", "; charset=UTF-8"}) {
        rows.push_back({spelled + parameters, kListedPlaylist, false, true, false});
      }
    }
  }
  for (std::string type : {"text/plain", "TEXT/PLAIN", "Text/Plain; charset=UTF-8"}) {
    rows.push_back({type, kLiveList, false, false, true});
  }
  const std::string ts = ts_packet() + ts_packet();
  rows.insert(rows.end(),
              {
                  {"video/mp2t", ts, true, true, false},
                  {"Video/MP2T; charset=UTF-8", ts, true, true, false},
                  {"video/x-flv", kFlvHeader, true, true, false},
                  {"audio/aac", "\xFF\xF1\x50\x80", true, true, false},
                  {"video/mp2t", ts, true, false, false, 404},
                  {"application/octet-stream", ts, true, true, false},
                  {"Application/Octet-Stream", ts, true, true, false},
                  {"application/octet-stream", kFlvHeader, true, true, false},
                  {"application/octet-stream", std::string(400, '\0'), true, false, false},
                  // A sync byte at the start only: the second packet is not there.
                  {"application/octet-stream", ts_packet() + ts_packet('\0'), true, false, false},
                  {"application/octet-stream", kListedPlaylist, false, false, false},
                  {"text/html", kListedPlaylist, false, false, false},
                  {"application/vnd.apple.mpegurl", kHtml, false, false, false},
                  {"", kListedPlaylist, false, false, false},
                  {"", kLiveList, false, false, false},
              });
  return rows;
}

// Answers every connection with one fixed HTTP/1.1 200 response and closes it: httplib gives every
// answer with a body a Content-Type, and this one has none.
class UntypedServer {
 public:
  explicit UntypedServer(std::string body)
      : response_("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body) {
    listener_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  ~UntypedServer() {
    stopped_ = true;
    thread_.join();
  }
  std::string url(const std::string& path) const { return listener_.url(path); }

 private:
  void serve() {
    while (!stopped_) {
      pollfd waiting{listener_.fd(), POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      test::Fd client(accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(client.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      send(client.get(), response_.data(), response_.size(), MSG_NOSIGNAL);
    }
  }

  std::string response_;
  test::TcpPort listener_;
  std::atomic<bool> stopped_ = false;
  std::thread thread_;
};

// Where typed answer `i` is served: an address without a file extension, as relays of multicast
// TV use.
std::string typed_path(std::size_t i) { return "/rtp/239.1.1." + std::to_string(i) + ":5000"; }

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
    const auto rows = typed_answers();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].content_type.empty()) {
        untyped_servers_[i] = std::make_unique<UntypedServer>(rows[i].body);
      } else {
        s.Get(typed_path(i), serve(rows[i]));
      }
    }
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
    // Not a video file by its path, and not a stream by its type.
    s.Get("/v.MP4", answer(200, "text/html", "data"));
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
    untyped_servers_.clear();
  }

  // A body that never ends stops when the client hangs up, when the suite ends, or after 15 s,
  // beyond the checks' 10 s for a whole request.
  static httplib::Server::Handler serve(TypedAnswer row) {
    return [row](const httplib::Request&, httplib::Response& r) {
      r.status = row.status;
      if (!row.endless) {
        if (row.content_type.empty()) {
          r.body = row.body;
        } else {
          r.set_content(row.body, row.content_type);
        }
        return;
      }
      r.set_chunked_content_provider(
          row.content_type, [body = row.body](std::size_t, httplib::DataSink& sink) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!released_ && std::chrono::steady_clock::now() < until &&
                   sink.write(body.data(), body.size())) {
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
          });
    };
  }

  static std::string url(const std::string& path) { return server_->url(path); }
  static std::string typed_url(std::size_t i) {
    auto untyped = untyped_servers_.find(i);
    return untyped == untyped_servers_.end() ? url(typed_path(i))
                                             : untyped->second->url(typed_path(i));
  }
  std::string refused() { return "http://127.0.0.1:" + std::to_string(closed_.port()) + "/v.mp4"; }

  static inline test::HttpFixture<>* server_ = nullptr;
  static inline test::HttpFixture<>* v6_server_ = nullptr;
  static inline std::map<std::size_t, std::unique_ptr<UntypedServer>> untyped_servers_;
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
      {url("/live-rfc-type"), "true"},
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

// Media types are compared without regard to letter case or parameters. The stream test takes
// any HLS type with a playlist body, audio and video streams without reading their endless
// bodies, and MPEG-TS or FLV bytes under application/octet-stream; the live-source list test
// takes plain text alone.
TEST_F(MediaChecks, StreamAndLiveListTestsByMediaType) {
  const auto rows = typed_answers();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TypedAnswer& row = rows[i];
    SCOPED_TRACE("Content-Type \"" + row.content_type + "\", status " + std::to_string(row.status) +
                 ", body \"" + row.body.substr(0, 16) + "\"");
    auto stream = check_media_url(typed_url(i));
    EXPECT_EQ(stream ? (*stream ? "true" : "false") : "error: " + stream.error(),
              row.stream ? "true" : "false");
    EXPECT_EQ(check_txt_url(typed_url(i)), row.listed);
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
