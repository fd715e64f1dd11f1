#include "shell/services.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/assets.hpp"

namespace lumtra::shell {
namespace {

namespace fs = std::filesystem;

TEST(UrlMayOpen, OnlyMailPhoneAndWebAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/x", true},
      {"http://a.b", true},
      {"mailto:someone@example.org", true},
      {"tel:12345", true},
      {"https://", false},
      {"https://a", false},  // nothing after the first word letter
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {" https://example.org/", false},
      {"HTTPS://example.org/", false},
      {"https:///x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_may_open(c.url), c.allowed) << c.url;
}

TEST(FolderOf, GivesTheFolderPart) {
  EXPECT_EQ(folder_of("/home/u/player/mpv"), "/home/u/player");
  EXPECT_EQ(folder_of("/mpv"), "/");
  EXPECT_EQ(folder_of("mpv"), "");
}

bool wait_for(const fs::path& file) {
  for (int i = 0; i < 200 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(file);
}

TEST(SpawnProgram, RunsANameFromPathWithArgumentsAsGivenAndNoShell) {
  fs::path folder = fs::temp_directory_path() / ("spawn-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The argument would do harm if a shell read it; touch gets it as one file name.
  const std::string name = "a b;echo x>injected";
  ASSERT_TRUE(spawn_program("touch", {name}, folder.string()));
  EXPECT_TRUE(wait_for(folder / name));
  EXPECT_FALSE(fs::exists(folder / "injected"));
  fs::remove_all(folder);
}

TEST(SpawnProgram, AnswersFalseWhenNothingStarts) {
  EXPECT_FALSE(spawn_program("", {}, std::nullopt));
  EXPECT_FALSE(spawn_program("no-such-program-lumtra", {}, std::nullopt));
  EXPECT_FALSE(spawn_program("/no/such/program", {}, std::nullopt));
  EXPECT_FALSE(spawn_program("true", {}, "/no/such/folder"));
  EXPECT_TRUE(spawn_program("/bin/true", {}, std::nullopt));
}

TEST(Assets, StartPageAndExactPaths) {
  static const unsigned char data[] = {1};
  const Asset assets[] = {{"/index.html", data}, {"/assets/index-1.js", data}};
  EXPECT_EQ(find_asset(assets, "/")->path, "/index.html");
  EXPECT_EQ(find_asset(assets, "/assets/index-1.js")->path, "/assets/index-1.js");
  EXPECT_FALSE(find_asset(assets, "/assets/index-2.js"));
  EXPECT_FALSE(find_asset(assets, "/INDEX.html"));
}

TEST(Assets, DecompressesBrotliAndRefusesBrokenData) {
  // "hello" compressed by the brotli tool at its default quality.
  static const unsigned char hello[] = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
  EXPECT_EQ(decompress(hello), "hello");
  EXPECT_FALSE(decompress(std::span(hello, 4)));
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(decompress(junk));
}

TEST(Assets, MediaTypesByExtension) {
  EXPECT_EQ(mime_type("/index.html"), "text/html");
  EXPECT_EQ(mime_type("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(mime_type("/assets/index-1.css"), "text/css");
  EXPECT_EQ(mime_type("/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace lumtra::shell
