/*
 * Checks the HLS reader and writer against the example playlists and edge cases. read_playlist
 * gives either a Playlist (a variant of MasterPlaylist and MediaPlaylist) or a ReadError with an
 * outcome and a kind, and write_playlist turns a Playlist back into text. Reading that text and
 * writing it again must give the same text. Variables resolves {$name} references from
 * EXT-X-DEFINE tags and a query string, and keep_segments drops segments of a media playlist while
 * moving its start offset, media sequence and playlist tags.
 */
#include "platform/hls/hls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumtra::hls {
namespace {

// The example playlists of RFC 8216 section 8 (continuation lines joined), and one with session
// data, a session key and a rendition without a URI.
struct Example {
  const char* name;
  const char* text;
  bool master;
  // For example, encrypted_media has 4 segments. master_i_frames has no renditions and 3 I-frame
  // plus 4 stream variants, 7 in all. master_session has 1 rendition and 1 variant, and its
  // session data and key count in neither.
  std::size_t entries;  // segments, or renditions + variant streams
};

// Later tests take examples by index (0, 2, 4 and 7), so reordering this table changes what they
// check.
const Example kExamples[] = {
    {"simple_media", R"(#EXTM3U
#EXT-X-TARGETDURATION:10
#EXT-X-VERSION:3
#EXTINF:9.009,
http://media.example.com/first.ts
#EXTINF:9.009,
http://media.example.com/second.ts
#EXTINF:3.003,
http://media.example.com/third.ts
#EXT-X-ENDLIST
)",
     false, 3},
    {"live_media_https", R"(#EXTM3U
#EXT-X-VERSION:3
#EXT-X-TARGETDURATION:8
#EXT-X-MEDIA-SEQUENCE:2680

#EXTINF:7.975,
https://priv.example.com/fileSequence2680.ts
#EXTINF:7.941,
https://priv.example.com/fileSequence2681.ts
#EXTINF:7.975,
https://priv.example.com/fileSequence2682.ts
)",
     false, 3},
    {"encrypted_media", R"(#EXTM3U
#EXT-X-VERSION:3
#EXT-X-MEDIA-SEQUENCE:7794
#EXT-X-TARGETDURATION:15

#EXT-X-KEY:METHOD=AES-128,URI="https://priv.example.com/key.php?r=52"

#EXTINF:2.833,
http://media.example.com/fileSequence52-A.ts
#EXTINF:15.0,
http://media.example.com/fileSequence52-B.ts
#EXTINF:13.333,
http://media.example.com/fileSequence52-C.ts

#EXT-X-KEY:METHOD=AES-128,URI="https://priv.example.com/key.php?r=53"

#EXTINF:15.0,
http://media.example.com/fileSequence53-A.ts
)",
     false, 4},
    {"master", R"(#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=1280000,AVERAGE-BANDWIDTH=1000000
http://example.com/low.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=2560000,AVERAGE-BANDWIDTH=2000000
http://example.com/mid.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=7680000,AVERAGE-BANDWIDTH=6000000
http://example.com/hi.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=65000,CODECS="mp4a.40.5"
http://example.com/audio-only.m3u8
)",
     true, 4},
    {"master_i_frames", R"(#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=1280000
low/audio-video.m3u8
#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI="low/iframe.m3u8"
#EXT-X-STREAM-INF:BANDWIDTH=2560000
mid/audio-video.m3u8
#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=150000,URI="mid/iframe.m3u8"
#EXT-X-STREAM-INF:BANDWIDTH=7680000
hi/audio-video.m3u8
#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=550000,URI="hi/iframe.m3u8"
#EXT-X-STREAM-INF:BANDWIDTH=65000,CODECS="mp4a.40.5"
audio-only.m3u8
)",
     true, 7},
    {"master_alternative_audio", R"(#EXTM3U
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aac",NAME="English",DEFAULT=YES,AUTOSELECT=YES,LANGUAGE="en",URI="main/english-audio.m3u8"
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aac",NAME="Deutsch",DEFAULT=NO,AUTOSELECT=YES,LANGUAGE="de",URI="main/german-audio.m3u8"
#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aac",NAME="Commentary",DEFAULT=NO,AUTOSELECT=NO,LANGUAGE="en",URI="commentary/audio-only.m3u8"
#EXT-X-STREAM-INF:BANDWIDTH=1280000,CODECS="...",AUDIO="aac"
low/video-only.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=2560000,CODECS="...",AUDIO="aac"
mid/video-only.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=7680000,CODECS="...",AUDIO="aac"
hi/video-only.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=65000,CODECS="mp4a.40.5",AUDIO="aac"
main/english-audio.m3u8
)",
     true, 7},
    {"master_alternative_video", R"(#EXTM3U
#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID="low",NAME="Main",DEFAULT=YES,URI="low/main/audio-video.m3u8"
#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID="low",NAME="Centerfield",DEFAULT=NO,URI="low/centerfield/audio-video.m3u8"
#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID="low",NAME="Dugout",DEFAULT=NO,URI="low/dugout/audio-video.m3u8"

#EXT-X-STREAM-INF:BANDWIDTH=1280000,CODECS="...",VIDEO="low"
low/main/audio-video.m3u8

#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID="mid",NAME="Main",DEFAULT=YES,URI="mid/main/audio-video.m3u8"
#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID="mid",NAME="Centerfield",DEFAULT=NO,URI="mid/centerfield/audio-video.m3u8"
#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID="mid",NAME="Dugout",DEFAULT=NO,URI="mid/dugout/audio-video.m3u8"

#EXT-X-STREAM-INF:BANDWIDTH=2560000,CODECS="...",VIDEO="mid"
mid/main/audio-video.m3u8
)",
     true, 8},
    {"master_session", R"(#EXTM3U
#EXT-X-VERSION:6
#EXT-X-INDEPENDENT-SEGMENTS
#EXT-X-SESSION-DATA:DATA-ID="com.example.title",VALUE="Example"
#EXT-X-SESSION-KEY:METHOD=AES-128,URI="https://priv.example.com/key"
#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID="cc",NAME="English",INSTREAM-ID="CC1"
#EXT-X-STREAM-INF:BANDWIDTH=1280000,CLOSED-CAPTIONS="cc",CODECS="avc1.4d401f,mp4a.40.2"
https://example.com/low.m3u8
)",
     true, 2},
};

// A master counts its renditions plus its variants; anything else is taken as a MediaPlaylist, and
// std::get throws bad_variant_access if the variant holds another type.
std::size_t entry_count(const Playlist& playlist) {
  if (const auto* master = std::get_if<MasterPlaylist>(&playlist)) {
    return master->renditions.size() + master->variants.size();
  }
  return std::get<MediaPlaylist>(playlist).segments.size();
}

// The input is never compared with the written text, so blank lines or tag order may differ; what
// must hold is that the written text reads back to an equal playlist and writes to itself again.
TEST(Hls, ExamplePlaylistsRoundTrip) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    auto first = read_playlist(example.text);
    // ASSERT, not EXPECT, since the dereferences below need a value.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::holds_alternative<MasterPlaylist>(*first), example.master);
    EXPECT_EQ(entry_count(*first), example.entries);
    std::string written = write_playlist(*first);
    EXPECT_TRUE(written.starts_with("#EXTM3U\n"));
    auto second = read_playlist(written);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(write_playlist(*second), written);
  }
}

TEST(Hls, EntriesKeepTheirAddressesAndTags) {
  // A segment owns the tags read since the previous URI line, in file order, each value kept raw
  // after the colon with its trailing comma. The second EXT-X-KEY therefore belongs to segment 3.
  // The head holds only VERSION, MEDIA-SEQUENCE and TARGETDURATION, so neither key is a head tag.
  auto encrypted = read_playlist(kExamples[2].text);
  const auto& media = std::get<MediaPlaylist>(*encrypted);
  EXPECT_EQ(media.segments[3].uri, "http://media.example.com/fileSequence53-A.ts");
  ASSERT_EQ(media.segments[3].tags.size(), 2u);
  EXPECT_EQ(media.segments[3].tags[0].name, "EXT-X-KEY");
  EXPECT_EQ(media.segments[3].tags[1], (Tag{"EXTINF", "15.0,"}));
  EXPECT_EQ(media.tags.size(), 3u);

  // Variants of both kinds keep file order: index 1 is the low I-frame stream, whose uri() comes
  // from its URI attribute, and index 2 is the next stream, whose uri() is the line after its tag.
  auto iframes = read_playlist(kExamples[4].text);
  const auto& master = std::get<MasterPlaylist>(*iframes);
  EXPECT_EQ(master.variants[1].uri(), "low/iframe.m3u8");
  EXPECT_TRUE(master.variants[1].i_frame);
  EXPECT_EQ(master.variants[2].uri(), "mid/audio-video.m3u8");

  // The closed-captions rendition has no URI attribute, so uri() is empty rather than a failure.
  // find_attribute returns a quoted value without its quotes and keeps the comma inside them.
  auto session = read_playlist(kExamples[7].text);
  const auto& with_session = std::get<MasterPlaylist>(*session);
  EXPECT_EQ(with_session.renditions[0].uri(), std::nullopt);
  EXPECT_EQ(find_attribute(with_session.variants[0].attributes, "CODECS"), "avc1.4d401f,mp4a.40.2");
  EXPECT_EQ(with_session.session_data.size(), 1u);
  EXPECT_EQ(with_session.session_keys.size(), 1u);
}

// The variant comes first in this input, yet the rendition is written first.
TEST(Hls, WriterPutsRenditionsBeforeVariantsAndDropsRemovedEntriesWhole) {
  auto read = read_playlist(
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",URI=\"x.m3u8\"\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(write_playlist(*read),
            "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"n\",URI=\"x.m3u8\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n");

  // Erasing segment 1 drops its EXTINF with it, since the tag is stored on the segment.
  auto media = read_playlist(kExamples[0].text);
  auto& playlist = std::get<MediaPlaylist>(*media);
  playlist.segments.erase(playlist.segments.begin() + 1);
  EXPECT_EQ(write_playlist(playlist),
            "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-VERSION:3\n"
            "#EXTINF:9.009,\nhttp://media.example.com/first.ts\n"
            "#EXTINF:3.003,\nhttp://media.example.com/third.ts\n#EXT-X-ENDLIST\n");
}

// Only kind-specific tags decide. EXT-X-VERSION, unknown tags and EXT-X-INDEPENDENT-SEGMENTS do
// not, and text with no deciding line is media. A prefix decides as well: EXT-X-MEDIAX makes a
// master, while EXT-X-MEDIA-SEQUENCEX, though it also begins with EXT-X-MEDIA, makes a media
// playlist. A line with a leading space is no tag.
TEST(Hls, FirstKindSpecificTagDecidesMasterOrMedia) {
  struct Case {
    const char* text;
    bool master;
  } cases[] = {
      {"#EXTM3U\n", false},
      {"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-FOO\n", false},
      {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n#EXT-X-MEDIA:TYPE=AUDIO\n", false},
      {"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA:TYPE=AUDIO\n#EXTINF:1,\n", true},
      {"#EXTM3U\n#EXT-X-SESSION-KEY:METHOD=NONE\n", true},
      {"#EXTM3U\n#EXT-X-SESSION-DATA:DATA-ID=\"a\"\n", true},
      {"#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-ENDLIST\n#EXT-X-STREAM-INF:B=1\nu\n", false},
      {"#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=1\r\nlow.m3u8\r\n", true},
      // A line decides as soon as it begins with a kind's tag, whole tag name or not.
      {"#EXTM3U\n#EXT-X-MEDIAX:1\n#EXTINF:1,\n", true},
      {"#EXTM3U\n#EXT-X-STREAM-INF,BANDWIDTH=1\n#EXT-X-ENDLIST\n", true},
      {"#EXTM3U\n#EXT-X-SESSION-DATAX\n#EXT-X-TARGETDURATION:1\n", true},
      {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCEX:1\n#EXT-X-MEDIA:TYPE=AUDIO\n", false},
      {"#EXTM3U\n#EXTINFO\n#EXT-X-MEDIA:TYPE=AUDIO\n", false},
      {"#EXTM3U\n#EXT-X-KEYS\n#EXT-X-STREAM-INF:B=1\nu\n", false},
      {"#EXTM3U\n #EXT-X-MEDIA:TYPE=AUDIO\n", false},
      {"#EXTM3U\n#EXT-X-I-FRAMES-ONLY\n#EXT-X-I-FRAME-STREAM-INF:URI=\"a\"\n", false},
  };
  // Every case must read; a tag of the other kind after the deciding line does not fail the read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_playlist(c.text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::holds_alternative<MasterPlaylist>(*read), c.master);
  }
}

// Writing keeps the kind, also when tags of the other kind follow the line that decided it, and
// the written text is the writer's fixed point.
TEST(Hls, WrittenTextReadsBackAsTheSameKind) {
  struct Case {
    const char* text;
    bool master;
    // Exact text of the first write, whose order may differ from the input's. In the first case
    // the variant takes l as its URI even though EXTINF lies between them, EXTINF is written after
    // the pair, and the last line gets its newline.
    const char* written;
  } cases[] = {
      {"#EXTM3U\n#EXT-X-STREAM-INF:\n#EXTINF:\nl", true,
       "#EXTM3U\n#EXT-X-STREAM-INF:\nl\n#EXTINF:\n"},
      {"#EXTM3U\n#EXT-X-ENDLIST\n#EXT-X-MEDIA:", false, "#EXTM3U\n#EXT-X-ENDLIST\n#EXT-X-MEDIA:\n"},
      {"#EXTM3U\n#EXT-X-MEDIA:\n#EXTINF\n", true, "#EXTM3U\n#EXT-X-MEDIA:\n#EXTINF\n"},
      {"#EXTM3U\n#EXT-X-ENDLIST\n#EXT-X-STREAM-INF:\n", false,
       "#EXTM3U\n#EXT-X-ENDLIST\n#EXT-X-STREAM-INF:\n"},
      {"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-MEDIA:URI=\"a\"\n#EXT-X-ENDLIST\n#EXT-X-FOO\n", true,
       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-FOO\n#EXT-X-MEDIA:URI=\"a\"\n#EXT-X-ENDLIST\n"},
      {"#EXTM3U\n#EXT-X-MEDIAX:1\n#EXTINF:1,\n#EXT-X-FOO\n", true,
       "#EXTM3U\n#EXT-X-MEDIAX:1\n#EXT-X-FOO\n#EXTINF:1,\n"},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA:\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n", false,
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA:\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n"},
      {"#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-ENDLIST\n#EXT-X-STREAM-INF:B=1\nu\n", false,
       "#EXTM3U\n#EXT-X-ENDLIST\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-STREAM-INF:B=1\nu\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto first = read_playlist(c.text);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::holds_alternative<MasterPlaylist>(*first), c.master);
    const std::string written = write_playlist(*first);
    EXPECT_EQ(written, c.written);
    // The written text must read back as the same kind, so the writer may never put a tag of the
    // other kind before the one that decided.
    auto second = read_playlist(written);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(std::holds_alternative<MasterPlaylist>(*second), c.master);
    EXPECT_EQ(write_playlist(*second), written);
  }
}

// Error with kind Tag means the text does not begin with #EXTM3U exactly. Incomplete with no kind
// means the text ends while an entry still waits for its URI line. Uri means a URI line that no
// entry waits for, a second STREAM-INF before a URI, or an I-frame variant without a URI
// attribute. Attribute means a name without =, an unclosed quote, or text after a closing quote.
TEST(Hls, RefusalsNameTheirKind) {
  using O = ReadError::Outcome;
  struct Case {
    const char* text;
    O outcome;
    const char* kind;
  } cases[] = {
      {"", O::Error, "Tag"},
      {"#EXTM3", O::Error, "Tag"},
      {"\xEF\xBB\xBF#EXTM3U\n", O::Error, "Tag"},
      {"\n#EXTM3U\n", O::Error, "Tag"},
      {" #EXTM3U\n", O::Error, "Tag"},
      {"<html>#EXTM3U</html>", O::Error, "Tag"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", O::Incomplete, ""},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n", O::Incomplete, ""},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO\nstray.m3u8\n", O::Failure, "Uri"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:B=1\n#EXT-X-STREAM-INF:B=2\nu\n", O::Failure, "Uri"},
      {"#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1\n", O::Failure, "Uri"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH\nu\n", O::Failure, "Attribute"},
      {"#EXTM3U\n#EXT-X-MEDIA:NAME=\"open\n", O::Failure, "Attribute"},
      {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"x\n#EXTINF:1,\na.ts\n", O::Failure,
       "Attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_playlist(c.text);
    ASSERT_FALSE(read.has_value());
    // A trailing #EXTINF:1, is Incomplete once TARGETDURATION has made the text media, while in a
    // master the same line is just a tag.
    EXPECT_EQ(read.error().outcome, c.outcome);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().needed, std::nullopt);
  }
}

// The header line may carry attributes, the EXTINF value is taken raw with its negative duration
// and commas, and the "# a comment" line appears in no tag list.
TEST(Hls, LenientWhereRfcTextsDiffer) {
  // Live-channel lists served as HLS: a header with attributes, negative durations, titles with
  // commas; comments are dropped, unknown head tags kept.
  auto read = read_playlist(
      "#EXTM3U x-tvg-url=\"a\"\n#EXT-X-ALLOW-CACHE:YES\n# a comment\n"
      "#EXTINF:-1 tvg-id=\"x\",News, late\nhttp://127.0.0.1/a\n#EXT-X-FUTURE-TAG\n");
  ASSERT_TRUE(read.has_value());
  const auto& media = std::get<MediaPlaylist>(*read);
  // EXT-X-ALLOW-CACHE, unknown and before the first segment, stays in the head.
  EXPECT_EQ(media.tags, (std::vector<Tag>{{"EXT-X-ALLOW-CACHE", "YES"}}));
  ASSERT_EQ(media.segments.size(), 1u);
  EXPECT_EQ(media.segments[0].tags[0].value, "-1 tvg-id=\"x\",News, late");
  // A tag after the last URI goes to trailing_tags. Without a colon its value is nullopt, not
  // empty, which is how #EXTINF and #EXT-X-MEDIA: are written back as they came.
  EXPECT_EQ(media.trailing_tags, (std::vector<Tag>{{"EXT-X-FUTURE-TAG", std::nullopt}}));
}

TEST(Hls, VariablesAreSubstitutedOnlyWhenTheyHaveValues) {
  // dir appears twice here, and the first value is used, decoded from x%2Fy+z to x/y z with + read
  // as a space.
  Variables variables("a=1&dir=x%2Fy+z&dir=second");
  // Only v, dir and w-1_ end up with values: missing is absent from the query, and IMPORT gives i
  // none here.
  for (const char* value : {"NAME=\"v\",VALUE=\"ts1\"", "QUERYPARAM=\"dir\"",
                            "QUERYPARAM=\"missing\"", "IMPORT=\"i\"", "NAME=\"w-1_\",VALUE=\"\""}) {
    variables.define(Tag{"EXT-X-DEFINE", value});
  }
  struct Case {
    const char* text;
    std::optional<std::string> substituted;
  } cases[] = {
      {"plain/1.ts", "plain/1.ts"},
      {"{$v}/{$v}.ts", "ts1/ts1.ts"},
      {"http://h/{$dir}/s.ts", "http://h/x/y z/s.ts"},
      {"{$w-1_}s.ts", "s.ts"},
      {"{$missing}/s.ts", std::nullopt},
      {"{$i}/s.ts", std::nullopt},
      {"{$undefined}/s.ts", std::nullopt},
      {"{$}/{$ v}/{$v", "{$}/{$ v}/{$v"},
      {"{${$v}}", "{$ts1}"},
  };
  // A malformed reference ({$}, a name with a space, an unclosed {$v) stays as text. Substitution
  // makes one pass, so {${$v}} becomes {$ts1}. An empty value, as for w-1_, substitutes to
  // nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(variables.substitute(c.text), c.substituted) << c.text;
  }
  EXPECT_EQ(Variables().substitute("{$v}"), std::nullopt);
  Variables without_address;
  // QUERYPARAM with no query string to read leaves dir without a value.
  without_address.define(Tag{"EXT-X-DEFINE", "QUERYPARAM=\"dir\""});
  EXPECT_EQ(without_address.substitute("{$dir}"), std::nullopt);
}

// Four segments of 2 s; the start point is moved to the same instant of the kept media, or to the
// start of the next kept segment when its own was removed.
TEST(Hls, StartPointFollowsTheKeptMedia) {
  struct Case {
    const char* offset;
    std::vector<std::size_t> kept;
    // Expected TIME-OFFSET text, which keeps the input's number of decimals.
    const char* moved;
  } cases[] = {
      {"-2.5", {0, 1, 2}, "-0.5"}, {"-2.5", {0, 1, 2, 3}, "-2.5"},
      {"-2.5", {0, 1, 3}, "-2.0"}, {"-2.50", {0, 2, 3}, "-2.50"},
      {"-5", {1, 2, 3}, "-5"},     {"-7", {1, 2, 3}, "-6"},
      {"3", {1, 2, 3}, "1"},       {"3.25", {0, 2, 3}, "2.00"},
      {"1", {1, 3}, "0"},          {"5", {0, 1}, "2"},
      {"-0", {0, 1}, "-0"},        {"20", {0, 1}, "4"},
      {"1e3", {1}, "1e3"},
  };
  // Segment i covers 2i to 2i+2 s of 8 s, and a negative offset counts from the end: -2.5 is 5.5
  // s, 1.5 s into segment 2. Keeping 0, 1 and 2 leaves 6 s with segment 2 last, so the instant
  // becomes -0.5. Keeping 0, 1 and 3 removes segment 2, so the point moves to segment 3's start, 4
  // s of 6, giving -2.0.
  for (const Case& c : cases) {
    std::string text = std::string("#EXTM3U\n#EXT-X-START:TIME-OFFSET=") + c.offset +
                       ",PRECISE=YES\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < 4; ++i) text += "#EXTINF:2,\n" + std::to_string(i) + ".ts\n";
    auto read = read_playlist(text);
    ASSERT_TRUE(read.has_value());
    MediaPlaylist kept = keep_segments(std::get<MediaPlaylist>(*read), c.kept);
    // EXT-X-START is the first head tag; only its TIME-OFFSET changes.
    EXPECT_EQ(kept.tags[0].value, std::string("TIME-OFFSET=") + c.moved + ",PRECISE=YES")
        << c.offset;
  }
}

// Tags of the playlist on removed segments move on to the next kept segment, or after the last
// one; EXT-X-PART tags leave with their segment.
TEST(Hls, PlaylistTagsOutliveTheirSegments) {
  // Segment b owns the DEFINE, PART and EXTINF before its URI, while PRELOAD-HINT and
  // RENDITION-REPORT follow the last URI.
  auto read = read_playlist(
      "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n"
      "#EXT-X-DEFINE:NAME=\"x\",VALUE=\"1\"\n#EXT-X-PART:DURATION=1,URI=\"b.0.mp4\"\n"
      "#EXTINF:4,\nb.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"c.0.mp4\"\n"
      "#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n");
  ASSERT_TRUE(read.has_value());
  const auto& media = std::get<MediaPlaylist>(*read);
  // Dropping a adds EXT-X-MEDIA-SEQUENCE:1, counting the removed leading segment.
  EXPECT_EQ(write_playlist(keep_segments(media, {1})),
            "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:1\n"
            "#EXT-X-DEFINE:NAME=\"x\",VALUE=\"1\"\n#EXT-X-PART:DURATION=1,URI=\"b.0.mp4\"\n"
            "#EXTINF:4,\nb.ts\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"c.0.mp4\"\n"
            "#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n");
  // Dropping b takes its EXT-X-PART away, while its EXT-X-DEFINE stays after a, before the
  // trailing tags.
  EXPECT_EQ(write_playlist(keep_segments(media, {0})),
            "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\na.ts\n"
            "#EXT-X-DEFINE:NAME=\"x\",VALUE=\"1\"\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"c.0.mp4\"\n"
            "#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n");
  EXPECT_EQ(write_playlist(keep_segments(media, {})),
            "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:2\n"
            "#EXT-X-DEFINE:NAME=\"x\",VALUE=\"1\"\n#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"c.0.mp4\"\n"
            "#EXT-X-RENDITION-REPORT:URI=\"r.m3u8\"\n");
}

}  // namespace
}  // namespace lumtra::hls
