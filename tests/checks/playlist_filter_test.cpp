#include "checks/playlist_filter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using test::HttpFixture;

// Answers 200 on /ok..., 404 on anything else, counting every request.
class StreamServer {
 public:
  explicit StreamServer(std::string address = "127.0.0.1") : fixture_(std::move(address)) {
    fixture_.server().Get(".*",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            ++requests_;
                            response.status = request.path.starts_with("/ok") ? 200 : 404;
                            response.set_content("x", "video/mp2t");
                          });
    fixture_.start();
  }
  std::string url(const std::string& path) const { return fixture_.url(path); }
  int requests() const { return requests_; }

 private:
  HttpFixture<> fixture_;
  std::atomic<int> requests_ = 0;
};

std::string media_playlist(const std::vector<std::string>& uris) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
  for (const auto& uri : uris) text += "#EXTINF:10.0,\n" + uri + "\n";
  return text + "#EXT-X-ENDLIST\n";
}

std::expected<PlaylistCheckResult, std::string> check_quietly(const std::string& text,
                                                              std::optional<bool> skip,
                                                              unsigned processors = 8) {
  ::testing::internal::CaptureStdout();
  auto result = check_playlist(text, std::nullopt, skip, processors);
  ::testing::internal::GetCapturedStdout();
  return result;
}

TEST(PlaylistFilter, MediaPlaylistLosesTheFailingSegmentWithItsTags) {
  StreamServer server;
  std::string text =
      media_playlist({server.url("/ok/1.ts"), server.url("/missing/2.ts"), server.url("/ok/3.ts")});
  ::testing::internal::CaptureStdout();
  auto result = check_playlist(text, std::nullopt, std::nullopt);
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->count, 3u);
  EXPECT_EQ(result->loss, 1u);
  EXPECT_EQ(result->content, media_playlist({server.url("/ok/1.ts"), server.url("/ok/3.ts")}));
  EXPECT_EQ(printed, "");
}

TEST(PlaylistFilter, RunsKeepInputOrderWhateverTheProcessorCount) {
  StreamServer server;
  std::vector<std::string> all, kept;
  for (int i = 0; i < 11; ++i) {
    std::string uri = server.url((i % 3 == 1 ? "/missing/" : "/ok/") + std::to_string(i) + ".ts");
    all.push_back(uri);
    if (i % 3 != 1) kept.push_back(uri);
  }
  for (unsigned processors : {1u, 2u, 8u, 16u}) {
    auto result = check_quietly(media_playlist(all), std::nullopt, processors);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->count, 11u);
    EXPECT_EQ(result->loss, 4u);
    EXPECT_EQ(result->content, media_playlist(kept)) << processors;
  }
}

TEST(PlaylistFilter, RelativeSegmentsAndEmptyPlaylistsNeedNoNetwork) {
  struct Case {
    std::vector<std::string> uris;
    uint64_t count;
  };
  for (const Case& row : {Case{{"a.ts", "/b/c.ts", "../d.ts"}, 3}, Case{{}, 0}}) {
    auto result = check_quietly(media_playlist(row.uris), std::nullopt);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->count, row.count);
    EXPECT_EQ(result->loss, 0u);
    EXPECT_EQ(result->content, media_playlist(row.uris));
  }
}

TEST(PlaylistFilter, MasterCountsRenditionsOnlyAndDropsFailingVariants) {
  StreamServer server;
  std::string text =
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"en\",INSTREAM-ID=\"CC1\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"main\",URI=\"" +
      server.url("/ok/audio.m3u8") +
      "\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1000\n" +
      server.url("/ok/low.m3u8") +
      "\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2000\n" +
      server.url("/gone/mid.m3u8") +
      "\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3000\n"
      "relative/high.m3u8\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=500,URI=\"" +
      server.url("/gone/iframe.m3u8") + "\"\n";
  ::testing::internal::CaptureStdout();
  auto result = check_playlist(text, std::nullopt, std::nullopt);
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->count, 2u);
  EXPECT_EQ(result->loss, 1u);
  EXPECT_NE(printed, "");
  EXPECT_EQ(result->content.find("CLOSED-CAPTIONS"), std::string::npos);
  EXPECT_NE(result->content.find("/ok/audio.m3u8"), std::string::npos);
  EXPECT_NE(result->content.find("/ok/low.m3u8"), std::string::npos);
  EXPECT_NE(result->content.find("relative/high.m3u8"), std::string::npos);
  EXPECT_EQ(result->content.find("/gone/"), std::string::npos) << result->content;
}

TEST(PlaylistFilter, BracketedHostsAreDroppedUnlessSkipIsExplicitlyFalse) {
  StreamServer server("::1");
  const std::string uri = server.url("/ok/v6.ts");
  ASSERT_NE(uri.find("://[::1]"), std::string::npos);
  struct Case {
    std::optional<bool> skip;
    uint64_t loss;
    int requests;
  };
  for (const Case& row : {Case{std::nullopt, 1, 0}, Case{true, 1, 0}, Case{false, 0, 1}}) {
    int before = server.requests();
    auto result = check_quietly(media_playlist({uri}), row.skip);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->loss, row.loss);
    EXPECT_EQ(server.requests() - before, row.requests);
  }
}

TEST(PlaylistFilter, UnparsableBracketedAddressIsRemovedOnlyAmongRenditions) {
  const std::string bad = "http://[not-an-address]/x.m3u8";
  auto media = check_quietly(media_playlist({bad}), std::nullopt);
  ASSERT_TRUE(media.has_value()) << media.error();
  EXPECT_EQ(media->loss, 0u);
  std::string master_text = "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"n\",URI=\"" +
                            bad + "\"\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + bad + "\n";
  auto master = check_quietly(master_text, std::nullopt);
  ASSERT_TRUE(master.has_value()) << master.error();
  EXPECT_EQ(master->count, 1u);
  EXPECT_EQ(master->loss, 1u);
  EXPECT_NE(master->content.find("#EXT-X-STREAM-INF"), std::string::npos);
}

TEST(PlaylistFilter, TextsThatAreNoPlaylistAreRefused) {
  for (const char* text :
       {"a,http://127.0.0.1/x\n", " #EXTM3U\n", "\xEF\xBB\xBF#EXTM3U\n", "\n#EXTM3U\n"}) {
    auto result = check_quietly(text, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Parsing Error: \"Error.code: Tag\"");
  }
}

TEST(PlaylistFilter, ResultKeysAreContentCountLoss) {
  EXPECT_EQ(write_playlist_check_result({1, 3, "#EXTM3U\n"}).dump(),
            R"({"content":"#EXTM3U\n","count":3,"loss":1})");
}

}  // namespace
}  // namespace lumtra::checks
