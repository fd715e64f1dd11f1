/*
 * Checks the URL rebasing in config/rebase. join_url resolves a value against a base only when the
 * value starts with "." or "/" and the base is an absolute URL that accepts relative references;
 * otherwise it returns the value unchanged. resolve_source_urls applies that join to chosen
 * address fields of a Source: a site's api and string ext, a live's url and channel urls, and the
 * first ';' piece of spider. It leaves jar, playerUrl, epg, parse fields and wallpaper as they
 * were. resolve_live_urls does the same for one Live in place.
 */
#include "config/rebase.hpp"

#include <gtest/gtest.h>

namespace lumtra::config {
namespace {

// The base's directory is /cfg/lists/, so "./x" lands in lists and "../x" in cfg.
constexpr std::string_view kBase = "http://example.com/cfg/lists/main.json";

struct JoinCase {
  std::string_view base;
  std::string_view value;
  std::string_view expected;
};

// Each row is base, value and expected result. The expected strings show the scheme and host
// lowercased, the default port 80 dropped, spaces percent-encoded, and "//host" taking the base's
// scheme.
TEST(JoinUrl, ResolvesOnlyDotAndSlashValues) {
  const JoinCase cases[] = {
      {kBase, "./api.php", "http://example.com/cfg/lists/api.php"},
      {kBase, "../up.txt", "http://example.com/cfg/up.txt"},
      {kBase, "/root.js", "http://example.com/root.js"},
      {kBase, "//other.net/a", "http://other.net/a"},
      {"https://example.com/a/b", "//other.net/a", "https://other.net/a"},
      {kBase, ".hidden.txt", "http://example.com/cfg/lists/.hidden.txt"},
      {kBase, "./my file.txt", "http://example.com/cfg/lists/my%20file.txt"},
      {"HTTP://Example.COM:80/x/y", "./z", "http://example.com/x/z"},
      // left alone: not "." or "/" in front
      {kBase, "https://other.net/x", "https://other.net/x"},
      {kBase, "csp_Bili", "csp_Bili"},
      {kBase, "", ""},
      // left alone: the base is not an absolute URL or cannot take relative references
      {"", "./a.txt", "./a.txt"},
      {"main.json", "./a.txt", "./a.txt"},
      {"C:\\lists\\main.json", "./a.txt", "./a.txt"},
      {"C:\\lists\\main.json", "/a.txt", "/a.txt"},
      // left alone: the value does not resolve
      {kBase, "//", "//"},
      {kBase, "//host:99999/", "//host:99999/"},
  };
  for (const auto& c : cases) {
    // Streaming base and value names the failing row in the message.
    EXPECT_EQ(join_url(c.base, c.value), c.expected) << c.base << " + " << c.value;
  }
}

// An object ext stays whole even when a member looks relative, and a url or channels that was
// never set stays unset.
TEST(ResolveSourceUrls, RewritesOnlyTheAddressFields) {
  Source source;
  Vod site;
  site.api = "./api.php";
  site.ext = nlohmann::json("../ext.json");
  site.jar = "./site.jar";
  site.playerUrl = "./player";
  Vod object_ext;
  object_ext.api = "csp_Demo";
  object_ext.ext = nlohmann::json{{"path", "./a.json"}};
  source.sites = {site, object_ext};
  Live with_channels;
  with_channels.url = "/live.txt";
  with_channels.epg = "./epg.xml";
  with_channels.channels = std::vector<Channel>{{"one", {"./1.m3u8", "rtmp://h/x"}}};
  Live without_anything;
  source.lives = {with_channels, without_anything};
  source.parses = std::vector<Parse>{{"p", 0, "./parse?url=", nlohmann::json("./x")}};
  source.wallpaper = "./wall.jpg";
  source.spider = "./spider.jar;md5;abc";

  resolve_source_urls(source, kBase);

  EXPECT_EQ(source.sites[0].api, "http://example.com/cfg/lists/api.php");
  EXPECT_EQ(source.sites[0].ext, Ext(nlohmann::json("http://example.com/cfg/ext.json")));
  EXPECT_EQ(source.sites[0].jar, "./site.jar");
  EXPECT_EQ(source.sites[0].playerUrl, "./player");
  EXPECT_EQ(source.sites[1].api, "csp_Demo");
  EXPECT_EQ(source.sites[1].ext, Ext(nlohmann::json{{"path", "./a.json"}}));
  EXPECT_EQ(source.lives[0].url, "http://example.com/live.txt");
  EXPECT_EQ(source.lives[0].epg, "./epg.xml");
  EXPECT_EQ((*source.lives[0].channels)[0].urls,
            (std::vector<std::string>{"http://example.com/cfg/lists/1.m3u8", "rtmp://h/x"}));
  EXPECT_FALSE(source.lives[1].url);
  EXPECT_FALSE(source.lives[1].channels);
  EXPECT_EQ((*source.parses)[0].url, "./parse?url=");
  EXPECT_EQ((*source.parses)[0].ext, Ext(nlohmann::json("./x")));
  EXPECT_EQ(source.wallpaper, "./wall.jpg");
  // Only the part before the first ';' is joined; the pieces after it are kept byte for byte.
  EXPECT_EQ(source.spider, "http://example.com/cfg/lists/spider.jar;md5;abc");
}

TEST(ResolveSourceUrls, SpiderKeepsEveryPieceButTheFirst) {
  // A spider starting with ';' has an empty first piece, so nothing is joined and the relative
  // second piece stays as written.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"./s.jar;;x; y", "http://example.com/cfg/lists/s.jar;;x; y"},
      {"https://cdn.net/s.jar;md5;abc", "https://cdn.net/s.jar;md5;abc"},
      {";./second", ";./second"},
      {"", ""},
      {"./s.jar", "http://example.com/cfg/lists/s.jar"},
  };
  for (const auto& [spider, expected] : cases) {
    Source source;
    source.spider = std::string(spider);
    resolve_source_urls(source, kBase);
    EXPECT_EQ(source.spider, expected) << spider;
  }
}

TEST(ResolveSourceUrls, UnusableBaseChangesNothing) {
  Source source;
  source.sites.resize(1);
  source.sites[0].api = "./api.php";
  source.spider = "./s.jar;x";
  const Source before = source;
  // The one source goes through each unusable base in turn, so a change made by any base would
  // also show in the later checks.
  for (std::string_view base : {"", "main.json", "C:\\lists\\main.json"}) {
    resolve_source_urls(source, base);
    EXPECT_EQ(source.sites[0].api, before.sites[0].api) << base;
    EXPECT_EQ(source.spider, before.spider) << base;
  }
}

TEST(ResolveLiveUrls, RewritesUrlAndChannelsInPlace) {
  Live live;
  live.url = "./a.txt";
  live.channels = std::vector<Channel>{{"c", {"/x.m3u8", "./y.m3u8"}}, {"d", {}}};
  // The base ends in '/', so "./a.txt" resolves inside dir/, while "/x.m3u8" goes to the host
  // root.
  resolve_live_urls(live, "https://h.org/dir/");
  EXPECT_EQ(live.url, "https://h.org/dir/a.txt");
  EXPECT_EQ((*live.channels)[0].urls,
            (std::vector<std::string>{"https://h.org/x.m3u8", "https://h.org/dir/y.m3u8"}));
  EXPECT_TRUE((*live.channels)[1].urls.empty());
}

}  // namespace
}  // namespace lumtra::config
