/*
 * Checks how check_playlist filters HLS text by probing segment and rendition addresses against a
 * loopback HTTP server, and what it writes back. StreamServer answers by path prefix and counts
 * requests, so tests can tell which addresses were actually fetched. media_playlist builds the
 * inputs and the expected outputs, and check_quietly discards what the filter prints. Most tests
 * compare the written content exactly, along with the count and loss numbers. expect_reads_back
 * then feeds each answer through the filter again to confirm the output parses and is stable.
 */
#include "checks/playlist_filter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/hls/hls.hpp"
#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using test::HttpFixture;

// Answers 200 on /ok..., 404 on anything else, counting every request.
class StreamServer {
 public:
  // The handler runs on the server's threads while tests read the counter, which is why requests_
  // is atomic; every reply, even a 404, carries a one-byte transport-stream body.
  explicit StreamServer(std::string address = "127.0.0.1") : fixture_(std::move(address)) {
    fixture_.server().Get(".*",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            ++requests_;
                            response.status = request.path.starts_with("/ok") ? 200 : 404;
                            response.set_content("x", "video/mp2t");
                          });
    // The server is started only after the handler is registered.
    fixture_.start();
  }
  std::string url(const std::string& path) const { return fixture_.url(path); }
  int requests() const { return requests_; }

 private:
  HttpFixture<> fixture_;
  std::atomic<int> requests_ = 0;
};

// The result is both the input to the filter and, built from just the kept URIs, the exact text
// expected back; each URI gets a 10-second EXTINF, and the list ends with ENDLIST.
std::string media_playlist(const std::vector<std::string>& uris) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
  for (const auto& uri : uris) text += "#EXTINF:10.0,\n" + uri + "\n";
  return text + "#EXT-X-ENDLIST\n";
}

// Stdout is captured and thrown away so the filter's progress output does not clutter the test
// log; processors defaults to 8.
std::expected<PlaylistCheckResult, std::string> check_quietly(const std::string& text,
                                                              std::optional<bool> skip,
                                                              unsigned processors = 8) {
  ::testing::internal::CaptureStdout();
  auto result = check_playlist(text, std::nullopt, skip, processors);
  ::testing::internal::GetCapturedStdout();
  return result;
}

// Filtering an answer again removes nothing and changes nothing: it reads back as a media playlist
// with the same segments.
void expect_reads_back(const std::string& content, uint64_t segments, const std::string& name) {
  auto read = hls::read_playlist(content);
  ASSERT_TRUE(read.has_value()) << name;
  EXPECT_TRUE(std::holds_alternative<hls::MediaPlaylist>(*read)) << name;
  // Running the filter a second time must change nothing, so its content must equal its input, the
  // count must equal the kept segments, and the loss must be zero.
  auto again = check_quietly(content, std::nullopt);
  ASSERT_TRUE(again.has_value()) << name << ": " << again.error();
  EXPECT_EQ(again->content, content) << name;
  EXPECT_EQ(again->count, segments) << name;
  EXPECT_EQ(again->loss, 0u) << name;
}

// Segment 2 returns 404, so it and its EXTINF line are dropped. The count still reports all three
// segments checked, and nothing is printed for a media playlist.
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

// Indices 1, 4, 7 and 10 satisfy i % 3 == 1, so 4 of 11 fail; with 1, 2, 8 and 16 processors the
// seven kept ones must come back in input order.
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

// Relative URIs cannot be probed, so they are counted but kept; an empty playlist gives count 0
// and the same text back.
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

// The expected numbers match two EXT-X-MEDIA renditions with one lost: the closed-caption
// rendition has no URI and disappears from the content. The failing variant and the failing
// I-frame variant are also removed but are not reflected in count or loss. The relative variant is
// kept, and unlike a media playlist, printed output is expected.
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

// By default and with skip true, a bracketed IPv6 host is dropped without any request; only an
// explicit false probes it, and then the working server keeps it with one request made.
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

// In a media playlist the unparsable bracketed address survives with loss 0. Among master
// renditions the same address is removed, giving count 1 and loss 1, while the variant line with
// that address stays.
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

// Segments with relative addresses are kept unchecked; those under `bad` fail. A kept segment must
// play under the key, initialization section and discontinuity it had, whatever the removed
// segments before it carried.
TEST(PlaylistFilter, KeptSegmentsKeepTheKeyMapAndDiscontinuityInForce) {
  StreamServer server;
  const std::string bad = server.url("/bad/");
  struct Case {
    std::string name;
    std::string segments;  // after a fixed head
    std::string written;   // the segments as written back
    uint64_t count;
    uint64_t loss;
    // Empty unless segments at the head are removed: then the filter writes EXT-X-MEDIA-SEQUENCE
    // raised by their number rather than giving IVs to the ones after.
    std::string raised = "";  // the numbers of the head, raised by the segments removed there
  };
  const std::string k1 = "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\"\n";
  const std::string k2 = "#EXT-X-KEY:METHOD=AES-128,URI=\"k2.key\",IV=0x2\n";
  const std::string k3 = "#EXT-X-KEY:METHOD=AES-128,URI=\"k3.key\"\n";
  const std::string clear = "#EXT-X-KEY:METHOD=NONE\n";
  const std::string other_format =
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://b\",KEYFORMAT=\"com.example.b\"\n";
  const std::string map1 = "#EXT-X-MAP:URI=\"init1.mp4\"\n";
  const std::string map2 = "#EXT-X-MAP:URI=\"init2.mp4\",BYTERANGE=\"720@0\"\n";
  const std::string gap = "#EXT-X-DISCONTINUITY\n";
  auto seg = [](const std::string& uri) { return "#EXTINF:4,\n" + uri + "\n"; };
  // A key without an IV, written with the media sequence number the segment had.
  auto with_iv = [](const std::string& key, const std::string& hex) {
    return key.substr(0, key.size() - 1) + ",IV=0x" + std::string(32 - hex.size(), '0') + hex +
           "\n";
  };
  // Traced for key_rotation_and_clear_segments: segments 1 to 6 have sequence numbers 0 to 5.
  // Segment 3 keeps k2, whose IV is explicit, and segment 5 is clear. Segment 6 is now the fourth
  // segment but must still decrypt with sequence 5, so k3 gains IV 5. In
  // sequence_numbers_kept_as_ivs, 4096 is 0x1000, so segments 2 and 3 get 0x1002 and 0x1003. In
  // key_set_again_by_the_kept_segment, k2 ruled only the removed segment and is dropped.
  const std::vector<Case> cases = {
      {"map_changed_on_a_removed_segment",
       map1 + seg("1.m4s") + map2 + seg(bad + "2.m4s") + seg("3.m4s"),
       map1 + seg("1.m4s") + map2 + seg("3.m4s"), 3, 1},
      {"first_segment_removed_with_its_key_and_map", k1 + map1 + seg(bad + "1.m4s") + seg("2.m4s"),
       k1 + map1 + seg("2.m4s"), 2, 1, "#EXT-X-MEDIA-SEQUENCE:1\n"},
      {"key_rotation_and_clear_segments",
       k1 + seg("1.ts") + k2 + seg(bad + "2.ts") + seg("3.ts") + clear + seg(bad + "4.ts") +
           seg("5.ts") + k3 + seg("6.ts"),
       k1 + seg("1.ts") + k2 + seg("3.ts") + clear + seg("5.ts") + with_iv(k3, "5") + seg("6.ts"),
       6, 2},
      {"key_set_again_by_the_kept_segment",
       k1 + seg("1.ts") + k2 + seg(bad + "2.ts") + k1 + seg("3.ts"),
       k1 + seg("1.ts") + with_iv(k1, "2") + seg("3.ts"), 3, 1},
      {"map_declared_under_an_earlier_key",
       k1 + map1 + seg(bad + "1.m4s") + k2 + seg(bad + "2.m4s") + seg("3.m4s"),
       k1 + map1 + k2 + seg("3.m4s"), 3, 2, "#EXT-X-MEDIA-SEQUENCE:2\n"},
      {"key_of_another_format_ended_on_a_removed_segment",
       k1 + other_format + seg("1.ts") + clear + seg(bad + "2.ts") + k3 + seg(bad + "3.ts") +
           seg("4.ts"),
       k1 + other_format + seg("1.ts") + clear + with_iv(k3, "3") + seg("4.ts"), 4, 2},
      {"discontinuities_of_removed_segments",
       seg("1.ts") + gap + seg(bad + "2.ts") + seg("3.ts") + gap + seg(bad + "4.ts") + gap +
           seg("5.ts") + gap + seg(bad + "6.ts"),
       seg("1.ts") + gap + seg("3.ts") + gap + seg("5.ts"), 6, 3},
      {"sequence_numbers_kept_as_ivs",
       "#EXT-X-MEDIA-SEQUENCE:4096\n" + k1 + seg("0.ts") + seg(bad + "1.ts") + seg("2.ts") +
           seg("3.ts"),
       "#EXT-X-MEDIA-SEQUENCE:4096\n" + k1 + seg("0.ts") + with_iv(k1, "1002") + seg("2.ts") +
           with_iv(k1, "1003") + seg("3.ts"),
       4, 1},
      {"nothing_removed_nothing_added",
       k1 + map1 + seg("1.m4s") + k2 + gap + map2 + seg("2.m4s") + clear + seg("3.m4s"),
       k1 + map1 + seg("1.m4s") + k2 + gap + map2 + seg("2.m4s") + clear + seg("3.m4s"), 3, 0},
  };
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n";
  for (const Case& row : cases) {
    // With 4 processors the longer playlists are filtered in two runs.
    for (unsigned processors : {4u, 8u}) {
      auto result =
          check_quietly(head + row.segments + "#EXT-X-ENDLIST\n", std::nullopt, processors);
      ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error();
      // head and row.raised come first, so any raised media sequence sits just after the fixed
      // head tags.
      EXPECT_EQ(result->content, head + row.raised + row.written + "#EXT-X-ENDLIST\n") << row.name;
      EXPECT_EQ(result->count, row.count) << row.name;
      EXPECT_EQ(result->loss, row.loss) << row.name;
      // After the filter, row.count - row.loss segments remain, so that is what the reread must
      // find.
      expect_reads_back(result->content, row.count - row.loss, row.name);
    }
  }
}

// Whole playlists: segments under `bad` fail, relative ones are kept unchecked. A kept segment
// keeps the bytes it read, the date, bit rate and number it had; tags of the playlist stay; the
// written text stays a media playlist of the version its tags need, whatever tags the removed
// segments carried.
TEST(PlaylistFilter, KeptSegmentsKeepTheirBytesDatesAndKeys) {
  StreamServer server;
  const std::string bad = server.url("/bad/");
  struct Case {
    std::string name;
    std::string text;
    std::string written;
    uint64_t count;
    uint64_t loss;
  };
  // With `sequence`, the playlist numbers its first segment so.
  auto media = [](const std::string& body, std::optional<int> sequence = std::nullopt) {
    return "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n" +
           (sequence ? "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(*sequence) + "\n" : "") + body +
           "#EXT-X-ENDLIST\n";
  };
  auto seg = [](const std::string& uri) { return "#EXTINF:4,\n" + uri + "\n"; };
  // A value without "@offset" continues from the end of the previous range of the same file.
  auto range = [](const std::string& value, const std::string& uri) {
    return "#EXTINF:4,\n#EXT-X-BYTERANGE:" + value + "\n" + uri + "\n";
  };
  auto date = [](const std::string& value) { return "#EXT-X-PROGRAM-DATE-TIME:" + value + "\n"; };
  // Starts with a comma so it can be appended to a key line that lacks its newline.
  auto iv = [](const std::string& hex) {
    return ",IV=0x" + std::string(32 - hex.size(), '0') + hex + "\n";
  };
  const std::string k1 = "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.key\"";
  const std::string identity = "#EXT-X-KEY:METHOD=AES-128,URI=\"k2.key\",KEYFORMAT=\"identity\"";
  const std::string other =
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
      "a\",KEYFORMAT=\"com.example.a\",KEYFORMATVERSIONS=\"1\"";
  const std::string other2 =
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
      "b\",KEYFORMAT=\"com.example.a\",KEYFORMATVERSIONS=\"1\"";
  const std::string daterange =
      "#EXT-X-DATERANGE:ID=\"ad\",START-DATE=\"2025-01-01T00:00:01Z\",DURATION=2.0\n";
  const std::string map = "#EXT-X-MAP:URI=\"init.mp4\"\n";
  const std::string server_control = "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES\n";
  const std::string part_inf = "#EXT-X-PART-INF:PART-TARGET=1.0\n";
  const std::string define_p = "#EXT-X-DEFINE:NAME=\"p\",VALUE=\"ts1\"\n";
  const std::string base = server.url("");
  const std::string define_ok = "#EXT-X-DEFINE:NAME=\"d\",VALUE=\"ok\"\n";
  const std::string import_i = "#EXT-X-DEFINE:IMPORT=\"i\"\n";
  const std::string delta =
      "#EXTM3U\n#EXT-X-VERSION:9\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:100\n"
      "#EXT-X-SERVER-CONTROL:CAN-SKIP-UNTIL=24\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n";
  const std::string event =
      "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:EVENT\n"
      "#EXT-X-START:TIME-OFFSET=-2.5,PRECISE=YES\n";
  // Traced examples: in the first case the removed 400-byte range covered 500 to 900, so the next
  // range gets an explicit 300@900. A removed segment's date passes to the next kept segment,
  // advanced by the removed duration: 4 s, or 8 s when two 4-second segments are skipped. In the
  // offset case, 59.999 plus 4.002 gives 04.001 with the offset kept as written. Writing an IV
  // raises a missing or version-1 tag to version 2. Only identity-format keys take IVs.
  // Delta-update numbering starts at 100 + 3 skipped, so segment 105 gets 0x69. In the live-head
  // case the discontinuity before removed segment 8 raises the discontinuity sequence from 2 to 3,
  // and segment 11 gets 0xB. The event start offset of -2.5 becomes -0.5 once the final 2-second
  // segment is removed.
  const std::vector<Case> cases = {
      {"range_continuing_a_removed_range_of_the_same_file",
       media(range("500@0", "main.ts") + range("400", bad + "main.ts") + range("300", "main.ts") +
             range("200", "main.ts")),
       media(range("500@0", "main.ts") + range("300@900", "main.ts") + range("200", "main.ts")), 4,
       1},
      {"first_range_of_a_file_removed",
       media(range("500@0", "a.ts") + range("500", "a.ts") + range("700@0", bad + "b.ts") +
             range("300", "b.ts")),
       media(range("500@0", "a.ts") + range("500", "a.ts") + range("300@700", "b.ts")), 4, 1},
      {"first_segment_removed_under_a_range",
       media(range("1000@0", bad + "c.ts") + range("250", "c.ts") + range("250", "c.ts")),
       media(range("250@1000", "c.ts") + range("250", "c.ts"), 1), 3, 1},
      {"date_on_a_removed_segment",
       media(date("2025-01-01T00:00:00.000Z") + seg("1.ts") + date("2025-01-01T01:00:00.000Z") +
             seg(bad + "2.ts") + seg("3.ts") + seg("4.ts") + date("2025-01-01T02:00:00.000Z") +
             seg("5.ts")),
       media(date("2025-01-01T00:00:00.000Z") + seg("1.ts") + date("2025-01-01T01:00:04.000Z") +
             seg("3.ts") + seg("4.ts") + date("2025-01-01T02:00:00.000Z") + seg("5.ts")),
       5, 1},
      {"removed_segment_without_a_date_moves_the_dates_after_it",
       media(date("2025-01-01T00:00:00+08:00") + seg("1.ts") + seg(bad + "2.ts") + seg("3.ts")),
       media(date("2025-01-01T00:00:00+08:00") + seg("1.ts") + date("2025-01-01T00:00:08+08:00") +
             seg("3.ts")),
       3, 1},
      {"daterange_after_the_only_date_removed",
       media(date("2024-12-31T23:59:58.5Z") + "#EXTINF:2.25,\n" + bad + "1.ts\n" + daterange +
             seg("2.ts") + seg("3.ts")),
       media(date("2025-01-01T00:00:00.75Z") + daterange + seg("2.ts") + seg("3.ts"), 1), 3, 1},
      {"daterange_before_the_only_date_removed",
       media(daterange + seg("1.ts") + "#EXTINF:2.5,\n2.ts\n" + date("2025-01-01T00:00:08Z") +
             seg(bad + "3.ts")),
       media(date("2025-01-01T00:00:01.5Z") + daterange + seg("1.ts") + "#EXTINF:2.5,\n2.ts\n"), 3,
       1},
      {"date_with_an_offset_and_milliseconds",
       media(date("2024-03-10T01:59:59.999-0500") + "#EXTINF:4.002,\n" + bad + "1.ts\n" +
             seg("2.ts")),
       media(date("2024-03-10T02:00:04.001-0500") + seg("2.ts"), 1), 2, 1},
      {"no_version_tag_and_an_iv",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + k1 + "\n" + seg("0.ts") + seg(bad + "1.ts") +
           seg("2.ts"),
       "#EXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:4\n" + k1 + "\n" + seg("0.ts") + k1 +
           iv("2") + seg("2.ts"),
       3, 1},
      {"version_1_and_an_iv",
       "#EXTM3U\n#EXT-X-VERSION:1\n" + k1 + "\n" + seg("0.ts") + seg(bad + "1.ts") + seg("2.ts"),
       "#EXTM3U\n#EXT-X-VERSION:2\n" + k1 + "\n" + seg("0.ts") + k1 + iv("2") + seg("2.ts"), 3, 1},
      {"only_identity_keys_take_the_sequence_number",
       media(other + "\n" + identity + "\n" + seg("0.ts") + seg(bad + "1.ts") + seg("2.ts") +
             seg("3.ts")),
       media(other + "\n" + identity + "\n" + seg("0.ts") + identity + iv("2") + seg("2.ts") +
             identity + iv("3") + seg("3.ts")),
       4, 1},
      {"key_of_another_format_changed_on_a_removed_segment",
       media(k1 + "\n" + other + "\n" + seg("1.ts") + other2 + "\n" + seg(bad + "2.ts") +
             seg("3.ts")),
       media(k1 + "\n" + other + "\n" + seg("1.ts") + k1 + iv("2") + other2 + "\n" + seg("3.ts")),
       3, 1},
      {"key_list_ending_with_a_comma",
       media(k1 + ",\n" + seg("0.ts") + seg(bad + "1.ts") + seg("2.ts")),
       media(k1 + ",\n" + seg("0.ts") + k1 + "," + iv("2").substr(1) + seg("2.ts")), 3, 1},
      {"playlist_tags_stay_when_their_segments_leave",
       media(date("2025-01-01T00:00:00Z") + map + server_control + part_inf + define_p +
             seg(bad + "1.m4s") + daterange + seg(bad + "2.m4s") + seg("{$p}/3.m4s")),
       media(server_control + part_inf + define_p + daterange + date("2025-01-01T00:00:08Z") + map +
                 seg("{$p}/3.m4s"),
             2),
       3, 2},
      {"bitrate_of_a_removed_segment",
       media("#EXT-X-BITRATE:300\n" + seg("1.ts") + "#EXT-X-BITRATE:900\n" + seg(bad + "2.ts") +
             seg("3.ts")),
       media("#EXT-X-BITRATE:300\n" + seg("1.ts") + "#EXT-X-BITRATE:900\n" + seg("3.ts")), 3, 1},
      {"variables_substituted_before_the_check",
       media(define_ok + import_i + seg(base + "/{$d}/1.ts") + seg(bad + "{$d}/2.ts") +
             seg(base + "/{$u}/3.ts") + seg(base + "/{$i}/4.ts")),
       media(define_ok + import_i + seg(base + "/{$d}/1.ts") + seg(base + "/{$u}/3.ts") +
             seg(base + "/{$i}/4.ts")),
       4, 1},
      {"delta_update_numbers_after_the_skipped_segments",
       delta + k1 + "\n" + seg("103.ts") + seg(bad + "104.ts") + seg("105.ts"),
       delta + k1 + "\n" + seg("103.ts") + k1 + iv("69") + seg("105.ts"), 3, 1},
      {"live_head_removed_keeps_the_numbers",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n"
       "#EXT-X-DISCONTINUITY-SEQUENCE:2\n" +
           k1 + "\n" + seg(bad + "7.ts") + "#EXT-X-DISCONTINUITY\n" + seg(bad + "8.ts") +
           seg("9.ts") + seg(bad + "10.ts") + seg("11.ts"),
       "#EXTM3U\n#EXT-X-VERSION:2\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:9\n"
       "#EXT-X-DISCONTINUITY-SEQUENCE:3\n" +
           k1 + "\n" + seg("9.ts") + k1 + iv("B") + seg("11.ts"),
       5, 3},
      {"start_point_moved_with_the_removed_end",
       event + "#EXTINF:2,\n0.ts\n#EXTINF:2,\n1.ts\n#EXTINF:2,\n2.ts\n#EXTINF:2,\n" + bad +
           "3.ts\n",
       "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:EVENT\n"
       "#EXT-X-START:TIME-OFFSET=-0.5,PRECISE=YES\n#EXTINF:2,\n0.ts\n#EXTINF:2,\n1.ts\n"
       "#EXTINF:2,\n2.ts\n",
       4, 1},
      {"gap_kept_unchecked", media(seg("1.ts") + "#EXT-X-GAP\n" + seg(bad + "2.ts") + seg("3.ts")),
       media(seg("1.ts") + "#EXT-X-GAP\n" + seg(bad + "2.ts") + seg("3.ts")), 3, 0},
      {"master_looking_tag_first_after_a_removal",
       "#EXTM3U\n" + seg(bad + "1.ts") + "#EXT-X-MEDIA-X:1\n" + seg("2.ts"),
       "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n#EXT-X-MEDIA-X:1\n" + seg("2.ts"), 2, 1},
  };
  // These cases run with the default 8 processors only.
  for (const Case& row : cases) {
    auto result = check_quietly(row.text, std::nullopt);
    ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error();
    EXPECT_EQ(result->content, row.written) << row.name;
    EXPECT_EQ(result->count, row.count) << row.name;
    EXPECT_EQ(result->loss, row.loss) << row.name;
    expect_reads_back(result->content, row.count - row.loss, row.name);
  }
}

// Many keys of other formats stay in force: after a removal in the middle, only the key that takes
// the sequence number is written again before each segment.
TEST(PlaylistFilter, KeysAreWrittenAgainOnlyWhereTheyChange) {
  // One AES-128 key followed by 19 SAMPLE-AES keys, each in a distinct format, makes 20 keys in
  // force together.
  std::string keys = "#EXT-X-KEY:METHOD=AES-128,URI=\"k0.key\"\n";
  for (int k = 1; k < 20; ++k) {
    keys += "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://" + std::to_string(k) + "\",KEYFORMAT=\"f" +
            std::to_string(k) + "\"\n";
  }
  std::string segments;
  for (int s = 0; s < 30; ++s) segments += "#EXTINF:4,\n" + std::to_string(s) + ".ts\n";
  // The bracketed host is skipped by default, so only that segment goes and no network is used.
  // first.ts keeps sequence 0, while each of the 30 later segments shifts by one.
  auto result =
      check_quietly("#EXTM3U\n#EXT-X-TARGETDURATION:4\n" + keys + "#EXTINF:4,\nfirst.ts\n" +
                        "#EXTINF:4,\nhttp://[::1]/x.ts\n" + segments,
                    std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error();
  std::size_t written = 0;
  for (std::size_t at = result->content.find("#EXT-X-KEY"); at != std::string::npos;
       at = result->content.find("#EXT-X-KEY", at + 1)) {
    ++written;
  }
  // The 20 original key lines plus one AES key with an IV before each of the 30 shifted segments;
  // the other-format keys are not repeated.
  EXPECT_EQ(written, 20u + 30u);
  expect_reads_back(result->content, 31, "many formats");
}

// A live window of four segments moves on by one segment per reload; the server has already
// deleted the segments at the head of each window (one, or two on every third reload). Filtered
// at each reload, every kept segment keeps its media sequence number and its discontinuity
// number, so it needs no IV of its own.
TEST(PlaylistFilter, LiveWindowKeepsItsNumbersWhenItsHeadFails) {
  // Shared with the server's handler thread, which returns 404 for every segment number below this
  // value.
  std::atomic<int> deleted_below = 0;
  HttpFixture<> server;
  server.server().Get(R"(/s/(\d+)\.ts)", [&deleted_below](const httplib::Request& request,
                                                          httplib::Response& response) {
    response.status = std::stoi(request.matches[1]) < deleted_below ? 404 : 200;
  });
  server.start();
  // Segment n begins a new discontinuity when n is a multiple of 3.
  auto discontinuity = [](int n) { return n > 0 && n % 3 == 0; };
  for (int head = 0; head < 8; ++head) {
    // One head segment is deleted, or two when head % 3 == 2; for example head 2 deletes segments
    // 2 and 3.
    deleted_below = head + 1 + (head % 3 == 2);
    // The discontinuity sequence counts only boundaries before the window. When the head segment
    // itself starts one, the window carries its DISCONTINUITY tag and the number is one lower, for
    // example head 3 gives 1 - 1 = 0.
    std::string text =
        "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(head) +
        "\n#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(head / 3 - discontinuity(head)) +
        "\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n";
    for (int n = head; n < head + 4; ++n) {
      if (discontinuity(n)) text += "#EXT-X-DISCONTINUITY\n";
      text += "#EXTINF:4,\n" + server.url("/s/" + std::to_string(n) + ".ts") + "\n";
    }
    auto result = check_quietly(text, std::nullopt);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->loss, static_cast<uint64_t>(deleted_below - head)) << head;
    // Raising the media and discontinuity sequences must be enough here, so no IV may appear.
    EXPECT_EQ(result->content.find("IV="), std::string::npos) << result->content;
    auto read = hls::read_playlist(result->content);
    ASSERT_TRUE(read.has_value());
    const auto& media = std::get<hls::MediaPlaylist>(*read);
    auto number = [&media](std::string_view name) {
      for (const hls::Tag& tag : media.tags) {
        if (tag.name == name) return std::stoi(tag.value.value_or(""));
      }
      return 0;
    };
    int sequence = number("EXT-X-MEDIA-SEQUENCE");
    int discontinuities = number("EXT-X-DISCONTINUITY-SEQUENCE");
    // Each kept segment's sequence number must equal the number in its file name, and the
    // discontinuity count reached by that segment must equal n / 3.
    ASSERT_EQ(media.segments.size(), static_cast<std::size_t>(head + 4 - deleted_below));
    for (const hls::Segment& segment : media.segments) {
      for (const hls::Tag& tag : segment.tags) discontinuities += tag.name == "EXT-X-DISCONTINUITY";
      const int n = std::stoi(segment.uri.substr(segment.uri.rfind('/') + 1));
      EXPECT_EQ(sequence, n) << "reload " << head;
      EXPECT_EQ(discontinuities, n / 3) << "reload " << head << ", segment " << n;
      ++sequence;
    }
  }
}

// QUERYPARAM takes its value from the address the playlist was read from; without one, or without
// the parameter, the address is kept unchecked.
TEST(PlaylistFilter, QueryParameterVariablesComeFromThePlaylistAddress) {
  StreamServer server;
  const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-DEFINE:QUERYPARAM=\"dir\"\n" +
                           std::string("#EXTINF:4,\n") + server.url("/{$dir}/1.ts") + "\n";
  struct Case {
    std::string address;
    uint64_t loss;
    int requests;
  };
  // Traced: dir=ok%2Fx decodes to ok/x, giving a fetch of /ok/x/1.ts that passes, while dir=gone
  // gives a 404. Without the parameter, with an empty address, or with a file path, the URI is
  // kept without any request.
  const std::vector<Case> cases = {
      {server.url("/list.m3u8?a=1&dir=ok%2Fx"), 0, 1},
      {server.url("/list.m3u8?dir=gone"), 1, 1},
      {server.url("/list.m3u8?other=ok"), 0, 0},
      {"", 0, 0},
      {"/tmp/list.m3u8?dir=gone", 0, 0},
  };
  for (const Case& row : cases) {
    const int before = server.requests();
    ::testing::internal::CaptureStdout();
    // Unlike check_quietly, this call passes the address the playlist was read from as the fifth
    // argument, with 4 processors.
    auto result = check_playlist(text, std::nullopt, std::nullopt, 4, row.address);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->count, 1u) << row.address;
    EXPECT_EQ(result->loss, row.loss) << row.address;
    EXPECT_EQ(server.requests() - before, row.requests) << row.address;
    if (row.loss == 0) {
      EXPECT_EQ(result->content, text) << row.address;
    }
  }
}

// Text must begin exactly with #EXTM3U: a CSV-like line, a leading space, leading bytes before the
// tag, or a leading blank line are all refused with the same parsing error.
TEST(PlaylistFilter, TextsThatAreNoPlaylistAreRefused) {
  for (const char* text :
       {"a,http://127.0.0.1/x\n", " #EXTM3U\n", "\xEF\xBB\xBF#EXTM3U\n", "\n#EXTM3U\n"}) {
    auto result = check_quietly(text, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Parsing Error: \"Error.code: Tag\"");
  }
}

TEST(PlaylistFilter, ResultKeysAreContentCountLoss) {
  // The initializer fills loss, count and content in that order, and the JSON lists the keys
  // alphabetically.
  EXPECT_EQ(write_playlist_check_result({1, 3, "#EXTM3U\n"}).dump(),
            R"({"content":"#EXTM3U\n","count":3,"loss":1})");
}

}  // namespace
}  // namespace lumtra::checks
