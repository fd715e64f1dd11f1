#include "checks/record_checks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "checks/fetch.hpp"
#include "checks/probe.hpp"
#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using config::Channel;
using config::Live;
using config::Parse;
using config::Vod;
using nlohmann::json;

// A site address that a script names; the probe of this exact text is remembered as a success,
// so the test needs no server on its default port.
constexpr const char* kKnownSite = "http://127.0.0.1";

// Encodes bytes as padded Base64, turning each three input bytes into four output characters, with
// '=' for each missing byte of the last group; url_safe swaps the last two alphabet characters.
// For example, "ab" packs into 0x616200, whose 6-bit slices 24, 22 and 8 give "YWI", followed by
// one '='.
std::string base64_encode(std::string_view bytes, bool url_safe) {
  std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  alphabet += url_safe ? "-_" : "+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The unsigned char casts keep bytes of 0x80 and above from sign-extending into the high bits
    // of the group.
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return out;
}

class RecordChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The memo is filled before any test runs, so every case sees that site as already probed.
    host_probe_memo().remember(kKnownSite);
    server_ = new test::HttpFixture<>();
    v6_server_ = new test::HttpFixture<>("::1");
    // Both fixtures get the same routes before they start, so any path can be asked of either
    // address family.
    add_routes(server_->server());
    add_routes(v6_server_->server());
    server_->start();
    v6_server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete v6_server_;
  }

  static void add_routes(httplib::Server& s) {
    s.Get("/ok",
          [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/html"); });
    s.Get("/ok.py",
          [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/html"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
    s.Get("/site.js", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("var a = 'ftp://x', HTTP://UP.example; api = \"http://127.0.0.1:9/api?x\";",
                    "application/javascript");
    });
    s.Get("/no-site.js", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("only HTTP://UPPER.example and http:// here", "application/javascript");
    });
    s.Get("/error-page.js", [](const httplib::Request&, httplib::Response& r) {
      // A 404 whose body still names a site: the non-quick Vod case expects true here, while
      // /missing, a 404 with no body, fails with the connection error.
      r.status = 404;
      r.set_content("<a href='http://127.0.0.1/help'>help</a>", "text/html");
    });
    s.Get("/dead-site.js", [](const httplib::Request&, httplib::Response& r) {
      // Its only site address has an impossible IPv4 octet, so the site cannot be reached and the
      // Vod case expects the site error.
      r.set_content("https://999.1.1.1:8443/a", "application/javascript");
    });
    s.Get("/counted.js", [](const httplib::Request&, httplib::Response& r) {
      // Counts every fetch of this script; the body is exactly the remembered site, so a fetch
      // always finds it.
      ++hits_;
      r.set_content("http://127.0.0.1", "application/javascript");
    });
    // Hostile and awkward site scripts. Each "endless" one stops after 256 MiB, so that a reader
    // without a bound still ends.
    constexpr size_t kEndless = size_t{256} << 20;
    // Builds a chunked handler that streams head, then filler again and again up to limit bytes;
    // the shared counter lets the test see afterwards how much was handed over.
    const auto script = [](std::string head, std::string filler, size_t limit,
                           std::shared_ptr<std::atomic<size_t>> sent) {
      return [=](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("application/javascript",
                                       test::repeating_body(head, filler, limit, sent));
      };
    };
    // The site sits in the first line, so a reader that stops at the first site ends long before
    // the limit; the case expects true.
    s.Get("/endless-site.js", script("var host = 'http://127.0.0.1/api';\n", "var x = 1;\n",
                                     kEndless, endless_site_sent_));
    // No site ever appears, so only the 2 MiB bound ends the read.
    s.Get("/endless.js", script("", "var x = 1;\n", kEndless, endless_sent_));
    s.Get("/late-site.js", [](const httplib::Request&, httplib::Response& r) {
      // 3 << 20 is 3,145,728 spaces, so the site begins past the 2 MiB bound and is never reached;
      // the case expects the size error.
      r.set_content(std::string(size_t{3} << 20, ' ') + "http://127.0.0.1/", "text/javascript");
    });
    // A match that the first pieces cut short: "http://127.0" alone is another, dead, site.
    s.Get("/split-site.js", [](const httplib::Request&, httplib::Response& r) {
      // httplib calls the provider again with the running offset, and the loop finds the piece
      // that starts there. With pieces of 13, 8, 4 and 4 bytes, offsets 0, 13, 21 and 25 each send
      // one piece, and offset 29 ends the body.
      r.set_chunked_content_provider(
          "application/javascript", [](size_t offset, httplib::DataSink& sink) {
            size_t at = 0;
            for (std::string_view piece : {"var a = 'http", "://127.0", ".0.1", "/x';"}) {
              if (offset == at) {
                // Apart in time, so that each piece reaches the client alone.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.write(piece.data(), piece.size());
              }
              at += piece.size();
            }
            sink.done();
            return true;
          });
    });
    s.Get("/utf16.js", [](const httplib::Request&, httplib::Response& r) {
      // FF FE is the UTF-16 little-endian byte order mark, and each ASCII character below is
      // followed by a zero byte, so no run of the body's bytes spells the address in ASCII; the
      // case still expects true.
      std::string body = "\xFF\xFE";
      for (char c : std::string_view("x='http://127.0.0.1/';")) body += {c, '\0'};
      r.set_content(body, "application/javascript");
    });
    // Handler that returns a fixed body and content type; the captured pointers are to string
    // literals, which last for the whole program.
    auto list = [](const char* type, const char* body) {
      return [type, body](const httplib::Request&, httplib::Response& r) {
        r.set_content(body, type);
      };
    };
    // A charset suffix, CRLF line ends and a line with a name but no address; check_txt_url still
    // accepts it.
    s.Get("/list.txt", list("text/plain; charset=utf-8", "CCTV,\r\nnews,https://a.example/1\r\n"));
    s.Get("/list-upper", list("TEXT/PLAIN", "news,https://a.example/1\n"));
    // check_txt_url rejects both the m3u8 type and the list whose only address is rtmp.
    s.Get("/list-m3u8", list("application/x-mpegURL", "#EXTM3U\nhttp://a.example/1\n"));
    s.Get("/list-rtmp", list("text/plain", "news,rtmp://a.example/1\n"));
    // A list whose only address lies past the most a checked text may be.
    s.Get("/list-past-bound", [](const httplib::Request&, httplib::Response& r) {
      // kMaxCheckedTextBytes '#' characters fill the bound exactly, so the newline and the address
      // come after it.
      r.set_content(std::string(kMaxCheckedTextBytes, '#') + "\nnews,http://a.example/1\n",
                    "text/plain");
    });
  }

  static std::string url(const std::string& path) { return server_->url(path); }
  // Site ext addresses on 127.0.0.1 would pass as local proxies untested, so they go to ::1.
  static std::string v6_url(const std::string& path) { return v6_server_->url(path); }
  // An address on a bound port that does not listen: connections are refused.
  std::string refused(const std::string& path = "/", const std::string& host = "127.0.0.1") {
    // closed_ belongs to each fixture instance, so each test gets its own bound port; that is why
    // refused is not static.
    return "http://" + test::url_host(host) + ":" + std::to_string(closed_.port()) + path;
  }
  std::string refused_v6(const std::string& path = "/") {
    // The IPv6 loopback is written in brackets, as a URL requires.
    return "http://[::1]:" + std::to_string(closed_v6_.port()) + path;
  }

  static inline test::HttpFixture<>* server_ = nullptr;
  static inline test::HttpFixture<>* v6_server_ = nullptr;
  // Atomic because handlers run on the server threads while the test thread reads the count.
  static inline std::atomic<int> hits_ = 0;
  // Held by shared_ptr so that the handler lambda and the cases share one counter.
  static inline auto endless_site_sent_ = std::make_shared<std::atomic<size_t>>();
  static inline auto endless_sent_ = std::make_shared<std::atomic<size_t>>();
  test::TcpPort closed_;
  test::TcpPort closed_v6_{"::1"};
};

// Folds a result into one string ("true", "false", or "error: " plus the text), so each case
// compares a single value.
std::string outcome(const std::expected<bool, std::string>& result) {
  if (!result) return "error: " + result.error();
  return *result ? "true" : "false";
}

TEST_F(RecordChecks, Vod) {
  struct Case {
    std::string api;
    std::optional<json> ext;
    bool quick;
    bool skip;
    std::string expected;  // "error" matches any error text
  } cases[] = {
      {"csp_Local", json(refused("/a.js")), false, false, "true"},
      {"", std::nullopt, false, false, "true"},
      {refused(), std::nullopt, true, false, "error"},
      {refused(), std::nullopt, false, false, "error"},
      {url("/missing"), std::nullopt, false, false, "error: 连接失败!"},
      {url("/missing"), std::nullopt, true, false, "true"},
      {refused_v6(), std::nullopt, true, true, "error"},  // skipIpv6 does not spare the api
      {url("/ok"), std::nullopt, false, false, "true"},
      {url("/ok"), json{{"k", refused()}}, false, false, "true"},
      {url("/ok"), json(7), false, false, "true"},
      {url("/ok"), json("./local/config.json"), false, false, "true"},
      {url("/ok"), json("ftp://a.example/x.js"), false, false, "true"},
      {url("/ok"), json("http://127.0.0.1:1/proxy/site.js"), false, false, "true"},
      {url("/ok"), json("http://localhost"), false, false, "true"},
      {url("/ok"), json("http://localhost.example.invalid/x"), false, false, "true"},
      {url("/ok"), json(refused("/", "127.0.0.1").replace(0, 4, "https")), false, false, "error"},
      {url("/ok"), json(refused_v6("/a.js")), false, true, "false"},
      {url("/ok"), json(refused_v6("/a.js")), false, false, "error"},
      {url("/ok"), json(v6_url("/site.js")), false, false, "true"},
      {url("/ok"), json(v6_url("/site.js")), true, false, "true"},
      {url("/ok"), json(v6_url("/no-site.js")), true, false, "error: 找不到点播站点"},
      {url("/ok"), json(v6_url("/error-page.js")), false, false, "true"},
      {url("/ok"), json(v6_url("/dead-site.js")), false, false, "error: 点播站点无法连接!"},
      {url("/ok"), json(v6_url("/ok.py?x=1")), false, false, "true"},
      {url("/ok"), json(v6_url("/missing")), false, false, "error: 连接失败!"},
      {url("/ok"), json(v6_url("/missing")), true, false, "true"},
      {url("/ok"), json(refused_v6()), true, false, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api + " " + (c.ext ? c.ext->dump() : "-") + (c.quick ? " quick" : "") +
                 (c.skip ? " skip" : ""));
    Vod vod;
    vod.api = c.api;
    vod.ext = c.ext;
    Vod before = vod;
    std::string got = outcome(check_vod(vod, c.quick, c.skip));
    if (c.expected == "error") {
      EXPECT_TRUE(got.starts_with("error: ")) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
    // Every case expects api and ext to be unchanged after the check.
    EXPECT_EQ(vod.api, before.api);
    EXPECT_EQ(vod.ext, before.ext);
  }
}

// A site script is read up to its first site address and never past 2 MiB, so endless scripts
// neither hold the check nor fill the memory; ordinary scripts read as before.
TEST_F(RecordChecks, SiteScriptsAreReadOnlyAsFarAsTheirSite) {
  struct Case {
    const char* path;
    std::string expected;
    // What an endless server handed over: at most what the socket buffers hold beyond the 2 MiB
    // read, not the rest of the 256 MiB.
    std::atomic<size_t>* sent;
  } cases[] = {
      {"/endless-site.js", "true", endless_site_sent_.get()},
      {"/endless.js", "error: the body is larger than 2 MiB", endless_sent_.get()},
      {"/late-site.js", "error: the body is larger than 2 MiB", nullptr},
      {"/split-site.js", "true", nullptr},
      {"/utf16.js", "true", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Vod vod;
    vod.api = url("/ok");
    vod.ext = v6_url(c.path);
    // The counters grow over the whole suite, so the amount sent for this fetch is the difference
    // from here.
    const size_t sent_before = c.sent ? c.sent->load() : 0;
    EXPECT_EQ(outcome(check_vod(vod, true, false)), c.expected);
    if (c.sent) {
      // 16 << 20 is 16 MiB: room for the 2 MiB read plus what socket buffers hold, yet a small
      // part of the 256 MiB an unbounded reader would pull.
      EXPECT_LT(c.sent->load() - sent_before, size_t{16} << 20);
    }
  }
}

TEST_F(RecordChecks, SiteScriptsWithoutHttpApiAreNotFetched) {
  // The counted script must be fetched exactly once: not for the csp_ api, even outside quick
  // mode, and once for the http api.
  int before = hits_;
  Vod vod;
  vod.api = "csp_Xyz";
  vod.ext = v6_url("/counted.js");
  EXPECT_EQ(outcome(check_vod(vod, false, false)), "true");
  vod.api = url("/ok");
  EXPECT_EQ(outcome(check_vod(vod, true, false)), "true");
  EXPECT_EQ(hits_ - before, 1);
}

// An ext that passes the http test but does not parse as a URL must not be read as a local path.
TEST_F(RecordChecks, SiteScriptIsNeverReadFromAFile) {
  // The relative path "http:/a b/s.js" inside a temporary directory holds the known site, so
  // reading the ext text as a file from that directory would find a site and pass.
  auto previous = std::filesystem::current_path();
  // The process id keeps test processes running side by side from sharing one directory.
  auto dir = std::filesystem::temp_directory_path() / ("lumtra-site-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "http:" / "a b");
  std::ofstream(dir / "http:" / "a b" / "s.js") << kKnownSite;
  std::filesystem::current_path(dir);
  Vod vod;
  vod.api = url("/ok");
  vod.ext = "http://a b/s.js";
  auto result = check_vod(vod, true, false);
  // The working directory is restored before the assertion, so later tests run in the usual
  // directory.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  // Only an error is accepted; a true or false value fails the test.
  EXPECT_FALSE(result.has_value());
}

// Each case checks whether check_parse calls the record usable and that url is left as given.
// Empty and ftp addresses pass, and an upper-case HTTP scheme passes like a lower-case one. A 404
// passes only in quick mode, and a refused port never passes. With skip set, an IPv6 address is
// unusable even though its server answers.
TEST_F(RecordChecks, Parse) {
  struct Case {
    std::string url;
    bool quick;
    bool skip;
    bool usable;
  } cases[] = {
      {"", false, false, true},
      {"ftp://" + std::string("127.0.0.1:1/x"), false, false, true},
      {"HTTP" + url("/ok").substr(4), false, false, true},
      {url("/ok"), false, false, true},
      {url("/missing"), false, false, false},
      {url("/missing"), true, false, true},
      {refused(), true, false, false},
      {refused(), false, false, false},
      {v6_url("/ok"), false, true, false},
      {v6_url("/ok"), false, false, true},
      {v6_url("/ok"), true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.quick ? " quick" : "") + (c.skip ? " skip" : ""));
    Parse parse{"p", 1, c.url, json{{"flag", 1}}};
    EXPECT_EQ(check_parse(parse, c.quick, c.skip), c.usable);
    EXPECT_EQ(parse.url, c.url);
  }
}

TEST_F(RecordChecks, ChannelKeepsPassingAddressesInOrder) {
  auto proxy = [](const std::string& query) { return "proxy://" + query; };
  std::string ok = url("/ok");
  // Six '>' bytes: some Base64 group of them holds "+" in the standard alphabet, "-" here.
  std::string target = url("/ok?q=>>>>>>");
  // Six '>' in a row always cover one whole three-byte group, whatever the length before them;
  // ">>>" encodes as "Pj4+" in the standard alphabet and as "Pj4-" in the url-safe one.
  std::string safe = base64_encode(target, true);
  std::string standard = base64_encode(target, false);
  ASSERT_NE(safe, standard);
  // Padding is stripped here; the assert below proves there was some, which needs the url's length
  // not to be a multiple of three.
  std::string unpadded = base64_encode(url("/ok?q=1"), true);
  while (unpadded.ends_with('=')) unpadded.pop_back();
  ASSERT_NE(unpadded, base64_encode(url("/ok?q=1"), true));
  std::string v6_target = base64_encode(v6_url("/ok"), true);

  struct Case {
    std::string address;
    bool quick;
    bool skip;
    bool kept;
  } cases[] = {
      {ok, false, false, true},
      {refused(), false, false, false},
      {url("/missing"), false, false, false},
      {url("/missing"), true, false, true},
      {"rtmp://127.0.0.1/live", false, false, false},
      {"", false, false, false},
      {"a/relative.m3u8", false, false, false},
      {v6_url("/ok"), false, true, false},
      {v6_url("/ok"), false, false, true},
      {proxy("do=live&type=m3u8&ext=" + safe), false, false, true},
      {proxy("ext=" + safe + "&type=m3u8&do=live&more=1"), false, false, true},
      {proxy("do=live&type=m3u8&ext=" + standard), false, false, false},
      {proxy("do=live&type=m3u8&ext=" + unpadded), false, false, false},
      {proxy("do=live&ext=" + safe), false, false, false},
      {proxy("type=m3u8&ext=" + safe), false, false, false},
      {proxy("do=live&type=m3u8&ext=" + safe + "&ext=" + safe), false, false, false},
      {proxy("do=a&do=b&type=m3u8&ext=" + safe), false, false, false},
      {proxy(proxy("do=live&type=m3u8&ext=" + safe)), false, false, true},
      {"PROXY://do=live&type=m3u8&ext=" + safe, false, false, false},
      {"Proxy://do=live&type=m3u8&ext=" + safe, false, false, false},
      {proxy("do=live&type=m3u8&ext=HTTP" + ok.substr(4)), false, false, true},
      {proxy("do=live&type=m3u8&ext=" + base64_encode(url("/missing"), true)), false, false, false},
      {proxy("do=live&type=m3u8&ext=" + base64_encode(url("/missing"), true)), true, false, true},
      {proxy("do=live&type=m3u8&ext=" + v6_target), false, true, false},
      {proxy("do=live&type=m3u8&ext=" + v6_target), false, false, true},
      {proxy("do=live&type=m3u8&ext=" + base64_encode("not an address", true)), false, false,
       false},
      {proxy("do=live&type=m3u8&ext=" + base64_encode("\xFF\xFE", true)), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + (c.quick ? " quick" : "") + (c.skip ? " skip" : ""));
    Channel channel{"c", {c.address}};
    // check_channel returns true in every case here, even when it drops the address, so only urls
    // tells what passed.
    EXPECT_TRUE(check_channel(channel, c.quick, c.skip));
    EXPECT_EQ(channel.urls,
              c.kept ? std::vector<std::string>{c.address} : std::vector<std::string>{});
  }

  // Order survives pruning, and do and type need not be "live" and "m3u8": the proxy with do=1 and
  // type=2 is kept after ok.
  Channel mixed{"m", {ok, refused(), "rtmp://127.0.0.1/x", proxy("do=1&type=2&ext=" + safe)}};
  check_channel(mixed, false, false);
  EXPECT_EQ(mixed.urls, (std::vector<std::string>{ok, proxy("do=1&type=2&ext=" + safe)}));
}

TEST_F(RecordChecks, ParseProxyReadsTheThreeFields) {
  // Query values are form-decoded: '+' becomes a space and %3D becomes '='.
  auto proxy = parse_proxy("do=live&type=a+b&ext=aHR0cDovL3g%3D&x=1");
  ASSERT_TRUE(proxy.has_value());
  EXPECT_EQ(proxy->do_, "live");
  EXPECT_EQ(proxy->type, "a b");
  EXPECT_EQ(proxy->ext, "aHR0cDovL3g=");
  // A query without ext is rejected, as is an ext whose percent escape decodes to the lone byte
  // 0xFF.
  EXPECT_FALSE(parse_proxy("do=live&type=x").has_value());
  EXPECT_FALSE(parse_proxy("do=live&type=x&ext=%FF").has_value());
}

// A plain-text type passes in any letter case, with or without a charset. An m3u8 type, an
// rtmp-only list, an html page, a 404, a refused port, a relative name and a list whose address
// lies past kMaxCheckedTextBytes all fail.
TEST_F(RecordChecks, TxtUrl) {
  struct Case {
    std::string address;
    bool usable;
  } cases[] = {
      {url("/list.txt"), true},      {url("/list-upper"), true}, {url("/list-m3u8"), false},
      {url("/list-rtmp"), false},    {url("/ok"), false},        {url("/missing"), false},
      {refused("/list.txt"), false}, {"list.txt", false},        {url("/list-past-bound"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_txt_url(c.address), c.usable) << c.address;
}

// Channels with no passing address are removed, and the rest keep only their passing addresses;
// when all fail, the list is left empty rather than absent. A failing IPv4 url stays, while a
// skipped IPv6 url is cleared. A relative url is kept as is, and /list-m3u8 passes in quick mode
// although check_txt_url rejects it.
TEST_F(RecordChecks, Live) {
  std::string ok = url("/ok");
  std::string bad = refused();
  auto live = [](std::optional<std::string> address, std::optional<std::vector<Channel>> channels) {
    Live l;
    l.name = "n";
    l.url = std::move(address);
    l.channels = std::move(channels);
    return l;
  };
  using Channels = std::vector<Channel>;
  struct Case {
    const char* name;
    Live input;
    bool quick;
    bool skip;
    bool usable;
    Live expected;
  } cases[] = {
      {"empty", live(std::nullopt, std::nullopt), false, false, false,
       live(std::nullopt, std::nullopt)},
      {"text list", live(url("/list.txt"), std::nullopt), false, false, true,
       live(url("/list.txt"), std::nullopt)},
      {"upper-case type", live(url("/list-upper"), std::nullopt), false, false, true,
       live(url("/list-upper"), std::nullopt)},
      {"quick probes only", live(url("/list-m3u8"), std::nullopt), true, false, true,
       live(url("/list-m3u8"), std::nullopt)},
      {"relative url", live("lists/a.txt", Channels{{"c", {ok}}}), false, false, true,
       live("lists/a.txt", Channels{{"c", {ok}}})},
      {"ipv6 url skipped", live(v6_url("/ok"), Channels{{"c", {bad}}}), false, true, false,
       live(std::nullopt, Channels{})},
      {"ipv6 url tested", live(v6_url("/ok"), std::nullopt), true, false, true,
       live(v6_url("/ok"), std::nullopt)},
      {"channels pruned", live(std::nullopt, Channels{{"a", {bad}}, {"b", {}}, {"c", {bad, ok}}}),
       false, false, true, live(std::nullopt, Channels{{"c", {ok}}})},
      {"url passes, channels fail", live(url("/list.txt"), Channels{{"a", {bad}}}), false, false,
       true, live(url("/list.txt"), Channels{})},
      {"nothing passes", live(bad, Channels{{"a", {bad}}}), false, false, false,
       live(bad, Channels{})},
  };
  // The loop variable is non-const because check_live rewrites the case's input in place.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_live(c.input, c.quick, c.skip), c.usable);
    EXPECT_EQ(c.input.url, c.expected.url);
    EXPECT_EQ(c.input.name, c.expected.name);
    // ASSERT ends the case before the dereferences below when only one side has channels.
    ASSERT_EQ(c.input.channels.has_value(), c.expected.channels.has_value());
    if (!c.input.channels) continue;
    ASSERT_EQ(c.input.channels->size(), c.expected.channels->size());
    for (std::size_t i = 0; i < c.input.channels->size(); ++i) {
      EXPECT_EQ((*c.input.channels)[i].name, (*c.expected.channels)[i].name);
      EXPECT_EQ((*c.input.channels)[i].urls, (*c.expected.channels)[i].urls);
    }
  }
}

}  // namespace
}  // namespace lumtra::checks
