/*
 * Exercises the checking commands (the three connectivity checks, urls_accessibility,
 * parse_playlist and cache) through call_command against one loopback HTTP fixture per test. SetUp
 * registers the routes and then starts the server, so every test can build addresses with url().
 * Progress events are captured by a RecordingSink as pairs of event name and payload and compared
 * with payloads built by progress(). The cache test reads the process-wide served_content()
 * afterwards, so its rows see the state that earlier rows left.
 */
#include <gtest/gtest.h>

#include "commands/call.hpp"
#include "server/served_content.hpp"
#include "support/loopback.hpp"

namespace lumtra::commands {
namespace {

using nlohmann::json;
using testing::call_command;
using testing::RecordingSink;

// Each test gets its own fixture, so the routes and the server port are fresh per test.
class CheckCommandsTest : public ::testing::Test {
 protected:
  // All routes must be registered before start(); /gone is never registered, so the server answers
  // it as not found, which is how the playlist gets one unreachable segment.
  void SetUp() override {
    server_.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("plain text", "text/plain");
    });
    // httplib treats the path as a regular expression, hence the escaped dot. The playlist lists
    // /ok and then /gone, which makes parse_playlist report two segments with one lost.
    server_.server().Get(R"(/list\.m3u8)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content("#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n" + server_.url("/ok") +
                          "\n#EXTINF:5,\n" + server_.url("/gone") + "\n",
                      "application/x-mpegURL");
    });
    // The segment's address names a parameter of the playlist's own address.
    server_.server().Get(R"(/vars\.m3u8)", [this](const httplib::Request&, httplib::Response& res) {
      // With ?p=ok the segment resolves to /ok and with ?p=gone to /gone, so the loss count
      // depends only on the query of the playlist's own address.
      res.set_content(
          "#EXTM3U\n#EXT-X-DEFINE:QUERYPARAM=\"p\"\n#EXTINF:5,\n" + server_.url("/{$p}") + "\n",
          "application/x-mpegURL");
    });
    // Starts serving only after all three routes exist.
    server_.start();
  }

  test::HttpFixture<> server_;
};

// Builds the payload shape every progress event carries, for example progress(1, 1) after the only
// item of a one-item list.
json progress(uint64_t done, uint64_t total) { return {{"progress", done}, {"total", total}}; }

// An empty list must not even emit the starting 0-of-0 event; each command is checked with its own
// sink so no events carry over.
TEST_F(CheckCommandsTest, EmptyListsAnswerAtOnceWithoutEvents) {
  for (const char* name : {"vods_connectivity", "live_connectivity", "parses_connectivity"}) {
    auto sink = std::make_shared<RecordingSink>();
    auto answer = call_command(name, {{"items", json::array()}}, sink);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, json::array());
    EXPECT_TRUE(sink->events().empty());
  }
}

// One parse entry of type 1 in quick mode against a page that answers 200 gives one connectable
// result that echoes the url under extra.
TEST_F(CheckCommandsTest, ParsesConnectivityAnswersStatusesAndProgress) {
  auto sink = std::make_shared<RecordingSink>();
  json parse = {{"name", "p"}, {"type", 1}, {"url", server_.url("/ok")}};
  auto answer =
      call_command("parses_connectivity", {{"items", {parse}}, {"quickMode", true}}, sink);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ(answer->size(), 1u);
  EXPECT_EQ((*answer)[0]["connectable"], true);
  EXPECT_EQ((*answer)[0]["extra"]["url"], server_.url("/ok"));
  // The serialized text must begin with these two keys, so no other field may sort ahead of
  // connectable or between it and extra.
  EXPECT_TRUE(answer->dump().starts_with(R"([{"connectable":true,"extra":{)"));
  auto events = sink->events();
  // One event at the start (0 of 1) and one after the single item (1 of 1); this command's events
  // are named check_connections rather than after the command.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "check_connections://progress");
  EXPECT_EQ(events[0].second, progress(0, 1));
  EXPECT_EQ(events[1].second, progress(1, 1));
}

TEST_F(CheckCommandsTest, UrlsAccessibilityIgnoresKeysItDoesNotRead) {
  const std::string ok = server_.url("/ok");
  struct Case {
    json args;
    json answer;
  };
  // In both rows the total is 2 because the "#genre#" entry is counted, yet it never appears in
  // the answer; the events are the start plus one per entry, ending at 2 of 2.
  const Case cases[] = {
      // The flag spelt in another case is not read, so the plain HTTP check accepts the page.
      {{{"urls", {ok, "#genre#"}}, {"CheckM3u8", true}}, {ok}},
      // Read, the stream test wants an HLS playlist and refuses a text page.
      {{{"urls", {ok, "#genre#"}}, {"checkM3u8", true}}, json::array()},
  };
  for (const auto& row : cases) {
    auto sink = std::make_shared<RecordingSink>();
    auto answer = call_command("urls_accessibility", row.args, sink);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, row.answer) << row.args.dump();
    auto events = sink->events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "urls_accessibility://progress");
    EXPECT_EQ(events[2].second, progress(2, 2));
  }
}

// The answer keeps only the reachable segment with its EXTINF line and drops the /gone entry,
// while count still reports both segments and loss the one dropped.
TEST_F(CheckCommandsTest, ParsePlaylistFiltersWhatItReads) {
  ::testing::internal::CaptureStdout();
  auto answer =
      call_command("parse_playlist", {{"uri", server_.url("/list.m3u8")}, {"threads", 64}});
  // Without a threads key the default applies; a plain text page is refused by the parser.
  auto refused = call_command("parse_playlist", {{"uri", server_.url("/ok")}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, json({{"content", "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n" +
                                           server_.url("/ok") + "\n"},
                           {"count", 2},
                           {"loss", 1}}));
  // The parser's own error text is not passed through as it is; it comes back wrapped in the
  // allowlist refusal.
  EXPECT_EQ(refused.error(),
            "'Parsing Error: \"Error.code: Tag\"' not in the allowlist (docs/commands.md)");
  // Neither the successful nor the refused parse may print anything to standard output.
  EXPECT_EQ(printed, "");
}

TEST_F(CheckCommandsTest, ParsePlaylistReadsQueryVariablesFromItsAddress) {
  // Each pair is a query and the loss it must produce: the ok query resolves to a reachable
  // segment and gives 0, the gone query gives 1.
  for (const auto& [query, loss] : {std::pair{"?p=ok", 0}, std::pair{"?p=gone", 1}}) {
    auto answer = call_command("parse_playlist", {{"uri", server_.url("/vars.m3u8") + query}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["count"], 1) << query;
    EXPECT_EQ((*answer)["loss"], loss) << query;
  }
}

// A local path that does not exist fails with the "asset not found: " prefix, and the reader also
// prints its own line to standard output.
TEST_F(CheckCommandsTest, ParsePlaylistReportsUnreadableInput) {
  ::testing::internal::CaptureStdout();
  auto answer = call_command("parse_playlist", {{"uri", "/nonexistent/list.m3u8"}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.error(), "asset not found: 无效资源!");
  EXPECT_EQ(printed, "utils::read_content:无效资源!\n");
}

// The key is matched regardless of case but not with trailing space: "PLAYLIST" sets the playlist,
// "playlist " is ignored and leaves "first", and "lumtra" sets the configuration. Every call
// answers null.
TEST_F(CheckCommandsTest, CacheReplacesTheServedTextAndAnswersNull) {
  struct Case {
    std::string key;
    std::string value;
    std::string playlist;
  };
  const Case cases[] = {
      {"PLAYLIST", "first", "first"},
      {"playlist ", "ignored", "first"},
      {"lumtra", "{not json", "first"},
  };
  for (const auto& row : cases) {
    auto answer = call_command("cache", {{"key", row.key}, {"value", row.value}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, nullptr);
    EXPECT_EQ(*server::served_content().playlist(), row.playlist);
  }
  // The configuration text is stored without being parsed, so text that is not valid JSON is kept
  // verbatim.
  EXPECT_EQ(*server::served_content().configuration(), "{not json");
}

}  // namespace
}  // namespace lumtra::commands
