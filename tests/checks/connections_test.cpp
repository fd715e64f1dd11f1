/*
 * Runs check_connections over VOD sites, live lists and parse records against one loopback HTTP
 * server shared by the suite. A per-test closed port supplies refused connections. The tests check
 * the order and count of answers, the connectable flags, the JSON written for each status, and the
 * progress events, including when two calls share one sink.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "checks/fake_sink.hpp"
#include "checks/runner.hpp"
#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using config::Channel;
using config::Live;
using config::Parse;
using config::Vod;
using testing::expected_progress;
using testing::RecordingSink;

class Connections : public ::testing::Test {
 protected:
  // The server is shared by every test in the suite. /ok answers at once, /slow answers after 200
  // ms, and /missing answers 404.
  static void SetUpTestSuite() {
    server_ = new test::HttpFixture<>();
    auto& s = server_->server();
    s.Get("/ok",
          [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/html"); });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      r.set_content("ok", "text/html");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    server_->start();
  }
  static void TearDownTestSuite() { delete server_; }

  static std::string url(const std::string& path) { return server_->url(path); }
  // closed_ is a port with nothing listening, so connecting to it is refused.
  std::string refused() { return "http://127.0.0.1:" + std::to_string(closed_.port()) + "/"; }

  static inline test::HttpFixture<>* server_ = nullptr;
  test::TcpPort closed_;
};

Vod vod(std::string key, std::string api) {
  Vod v;
  v.key = std::move(key);
  v.api = std::move(api);
  return v;
}

// 16 sites on 8 processors: four runs of four, the first run slowest.
TEST_F(Connections, SitesAnswerInInputOrderWithOneEventPerSite) {
  std::vector<Vod> sites;
  std::vector<bool> expected;
  for (int i = 0; i < 16; ++i) {
    std::string key = "s" + std::to_string(i);
    // i % 4 picks the kind of site: 0 is an http site (s0 is the slow one), 1 is the csp_Local
    // api, which is expected to be connectable, 2 answers 404 and 3 is refused. The slow site
    // leads the first run of four.
    switch (i % 4) {
      case 0:
        sites.push_back(vod(key, i == 0 ? url("/slow") : url("/ok")));
        expected.push_back(true);
        break;
      case 1:
        sites.push_back(vod(key, "csp_Local"));
        expected.push_back(true);
        break;
      case 2:
        sites.push_back(vod(key, url("/missing")));
        expected.push_back(false);
        break;
      case 3:
        sites.push_back(vod(key, refused()));
        expected.push_back(false);
        break;
    }
  }
  auto sink = std::make_shared<RecordingSink>();
  // The last argument is the processor count. Answers must still come back in input order although
  // s0 finishes last.
  auto statuses = check_connections(sites, CheckOptions{}, sink, 8);
  ASSERT_EQ(statuses.size(), sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(statuses[i].extra.key, sites[i].key);
    EXPECT_EQ(statuses[i].connectable, expected[i]) << sites[i].api;
  }
  // expected_progress(16) is 17 payloads, {0,16} through {16,16}. The next line's total of 17
  // events means no event other than progress was sent.
  EXPECT_EQ(sink->payloads(kCheckConnectionsEvent), expected_progress(16));
  EXPECT_EQ(sink->events().size(), 17u);
}

TEST_F(Connections, EmptyListAnswersAtOnceWithoutEvents) {
  auto sink = std::make_shared<RecordingSink>();
  EXPECT_TRUE(check_connections(std::vector<Parse>{}, CheckOptions{}, sink).empty());
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(Connections, LiveComesBackAsItsCheckLeftIt) {
  Live live;
  live.url = "http://[::1]:1/list.txt";
  // Channel a has one refused address and one working address; channel b has only a refused one.
  live.channels = std::vector<Channel>{{"a", {refused(), url("/ok")}}, {"b", {refused()}}};
  auto sink = std::make_shared<RecordingSink>();
  auto statuses = check_connections(std::vector<Live>{live}, CheckOptions{false, true}, sink);
  ASSERT_EQ(statuses.size(), 1u);
  // The status keeps only a's working address, drops b entirely, and is connectable. This holds
  // although the list's own address is an IPv6 literal on port 1.
  EXPECT_EQ(write_connection_status(statuses[0]).dump(),
            R"({"connectable":true,"extra":{"channels":[{"name":"a","urls":[")" + url("/ok") +
                R"("]}],"epg":null,"group":null,"name":null,"type":null,"url":null}})");
  EXPECT_EQ(sink->payloads(kCheckConnectionsEvent), expected_progress(1));
}

TEST_F(Connections, StatusJsonCarriesTheRecordUnchanged) {
  Parse parse{"p", 1, refused(), nlohmann::json{{"z", 1}}};
  // A null sink is accepted. The refused record comes back not connectable, with its ext object
  // unchanged.
  auto statuses = check_connections(std::vector<Parse>{parse}, CheckOptions{true}, nullptr);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(write_connection_status(statuses[0]).dump(),
            R"({"connectable":false,"extra":{"ext":{"z":1},"name":"p","type":1,"url":")" +
                refused() + R"("}})");
}

TEST_F(Connections, ConcurrentCallsCountAgainstTheirOwnTotals) {
  auto sink = std::make_shared<RecordingSink>();
  std::vector<Parse> five(5, Parse{"p", 0, url("/ok")});
  std::vector<Parse> seven(7, Parse{"p", 0, url("/missing")});
  // Both calls run at once with 4 processors and share one sink. Their payloads are told apart by
  // total, and each call's progress must be complete and in order on its own.
  auto a = std::async(std::launch::async, [&] { return check_connections(five, {}, sink, 4); });
  auto b = std::async(std::launch::async, [&] { return check_connections(seven, {}, sink, 4); });
  EXPECT_EQ(a.get().size(), 5u);
  EXPECT_EQ(b.get().size(), 7u);
  std::vector<std::string> of_five, of_seven;
  for (const std::string& payload : sink->payloads(kCheckConnectionsEvent)) {
    (payload.ends_with(R"("total":5})") ? of_five : of_seven).push_back(payload);
  }
  EXPECT_EQ(of_five, expected_progress(5));
  EXPECT_EQ(of_seven, expected_progress(7));
}

}  // namespace
}  // namespace lumtra::checks
