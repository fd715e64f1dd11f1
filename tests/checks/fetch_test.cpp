/*
 * Tests read_content on local paths and HTTP addresses. For files it checks byte-for-byte reading
 * and the error text for each kind of bad path. Over loopback servers it checks charset decoding,
 * redirects, and the absence of a User-Agent header. It also checks the 64 MiB bound with an early
 * end of the transfer, IPv6 hosts, and that other schemes with a host are not taken as files.
 */
#include "checks/fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/loopback.hpp"

namespace lumtra::checks {
namespace {

using test::HttpFixture;

class ReadFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests out of each other's
    // folder. TearDown removes the folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("fetch_test_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    // Binary mode keeps \r\n as written, so the comparison is byte for byte.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  std::filesystem::path folder_;
};

TEST_F(ReadFileTest, AnswersUtf8FilesByteForByte) {
  // The BOM and CRLF come back unchanged, and an empty file gives an empty string rather than an
  // error.
  const std::string bytes = "\xEF\xBB\xBF{\"sites\": [\"中文\"]}\r\n";
  EXPECT_EQ(read_content(write("a.json", bytes)), bytes);
  EXPECT_EQ(read_content(write("empty.txt", "")), "");
}

TEST_F(ReadFileTest, Failures) {
  const std::string existing = write("a.json", "{}");
  const std::string legacy = write("gbk.txt", "\xD6\xD0\xCE\xC4");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {(folder_ / "missing.json").string(), "无效资源!"},
      {"", "无效资源!"},
      {"C:\\lists\\a.json", "无效资源!"},
      {"file://" + existing, "无效资源!"},  // an empty host: the whole text is the path
      {existing + std::string(1, '\0'), "无效资源!"},
      {legacy, "stream did not contain valid UTF-8"},
      {folder_.string(), "Is a directory"},
  };
  // Comparing with std::unexpected makes a successful read fail the case as well.
  for (const auto& c : cases) EXPECT_EQ(read_content(c.path), std::unexpected(c.error)) << c.path;
}

class FetchTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& server = fixture_.server();
    const auto serve = [&server](const std::string& path, int status, std::string body,
                                 const char* content_type) {
      server.Get(path, [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, content_type);
      });
    };
    serve("/missing", 404, "<html>not here</html>", "text/html");
    serve("/gbk", 200, "\xD6\xD0\xCE\xC4", "text/plain; charset=GBK");
    serve("/bogus", 200, "中文", "text/plain; charset=no-such-thing");
    // The header claims utf-8 for this body. The case below expects the same text as /gbk.
    serve("/utf16", 200, std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "text/plain; charset=utf-8");
    serve("/bom", 200, "\xEF\xBB\xBF中文", "text/plain");
    serve("/bom-broken", 200, "\xEF\xBB\xBF中\xFF文", "text/plain");
    server.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.has_header("User-Agent") ? "sent" : "none", "text/plain");
    });
    server.Get("/moved",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/gbk"); });
    fixture_.start();
  }

  HttpFixture<> fixture_;
};

TEST_F(FetchTest, DecodesWhateverAnswers) {
  struct Case {
    const char* path;
    std::string text;
  };
  // A 404 still returns its body as text. /moved follows the redirect to /gbk, and an unknown
  // charset leaves the body as sent. A BOM is kept when the body is valid, and dropped when an
  // invalid byte is replaced by U+FFFD. /agent answering none shows that no User-Agent header is
  // sent.
  const Case cases[] = {
      {"/missing", "<html>not here</html>"},
      {"/gbk", "中文"},
      {"/moved", "中文"},
      {"/bogus", "中文"},
      {"/utf16", "中文"},
      {"/bom", "\xEF\xBB\xBF中文"},
      {"/bom-broken", "中\uFFFD文"},
      {"/agent", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_content(fixture_.url(c.path)), c.text) << c.path;
  }
}

// A configuration or playlist of tens of MB is read; past the bound the transfer ends at once
// with an error that names it, whatever the server would still send.
TEST(Fetch, TextsAreBoundedAndTheTransferEndsAtTheBound) {
  // 64 << 20 is 67,108,864 bytes.
  constexpr size_t kBound = size_t{64} << 20;
  HttpFixture<> fixture;
  // The provider adds the bytes it sends to this counter. The test reads it after read_content has
  // given up.
  const auto endless_sent = std::make_shared<std::atomic<size_t>>();
  auto& server = fixture.server();
  const auto exact = [](size_t size) {
    return [size](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(size, 'a'), "text/plain");
    };
  };
  server.Get("/at-bound", exact(kBound));
  server.Get("/past-bound", exact(kBound + 1));
  // Ends after 256 MiB, so that a client without a bound still finishes.
  server.Get("/endless", [endless_sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "text/plain", test::repeating_body("", "#EXTM3U\n", size_t{256} << 20, endless_sent));
  });
  fixture.start();

  const std::string too_large = "the body is larger than 64 MiB";
  // A body of exactly the bound is read whole, and one byte more is an error.
  EXPECT_EQ(read_content(fixture.url("/at-bound")).value_or("").size(), kBound);
  EXPECT_EQ(read_content(fixture.url("/past-bound")), std::unexpected(too_large));
  EXPECT_EQ(read_content(fixture.url("/endless")), std::unexpected(too_large));
  // What the socket buffers held beyond the bound, not the rest of the 256 MiB.
  EXPECT_LT(*endless_sent, kBound + (size_t{32} << 20));
}

TEST(Fetch, ReachesIpv6Literals) {
  // The server binds ::1, so the address holds a bracketed IPv6 literal.
  HttpFixture<> fixture("::1");
  fixture.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("six", "text/plain");
  });
  fixture.start();
  EXPECT_EQ(read_content(fixture.url("/")), "six");
}

TEST(Fetch, OtherSchemesWithAHostAreNeverFiles) {
  // Port 1 with an ftp scheme: the error must not be the file error, and must name the scheme.
  const auto answer = read_content("ftp://127.0.0.1:1/a.json");
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error(), "无效资源!");
  EXPECT_NE(answer.error().find("ftp"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace lumtra::checks
