// Before any `cache` call the text routes serve empty bodies; this program never caches.
#include <gtest/gtest.h>

#include "server/client.hpp"
#include "server/server.hpp"

namespace lumtra::server {
namespace {

struct Case {
  std::string target;
  std::string content_type;
};

TEST(FirstUse, TextRoutesServeEmptyBodiesOverBothProtocols) {
  // Port 0 lets the system pick a free port; value() gives the port bound and throws if starting
  // failed.
  const uint16_t port = start_server(0).get().value();
  for (const Case& c :
       {Case{"/lumtra.json", "application/json"}, Case{"/playlist.m3u8", "application/x-mpegURL"},
        Case{"/playlist.m3u", "application/x-mpegURL"},
        Case{"/playlist.txt", "text/plain; charset=utf-8"}}) {
    // Both fetchers take (port, method, target), so each route is checked over HTTP/1.1 and over
    // HTTP/2.
    for (auto* fetcher : {&test::fetch, &test::fetch_h2}) {
      test::Answer answer = fetcher(port, "GET", c.target);
      EXPECT_EQ(answer.status, 200u) << c.target;
      EXPECT_EQ(answer.headers["content-type"], c.content_type) << c.target;
      // A missing header reads as "" from the map, so this also fails when Content-Length is left
      // out.
      EXPECT_EQ(answer.headers["content-length"], "0") << c.target;
      EXPECT_EQ(answer.body, "") << c.target;
    }
  }
}

}  // namespace
}  // namespace lumtra::server
