/*
 * Tests the shell services the page can reach: which addresses may be opened, how dialog and spawn
 * options are read from the page's JSON, and how programs are started. They also cover the
 * embedded asset helpers that find, decompress and type the start page's files. Option readers
 * return either a filled struct or a refusal text that names the exact field path. spawn_program
 * is checked through files that the started program leaves behind, because it runs on its own
 * after the call returns.
 */
#include "shell/services.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/assets.hpp"
#include "support/descriptor_limit.hpp"

namespace lumtra::shell {
namespace {

namespace fs = std::filesystem;

// The cases require an exact lowercase scheme with nothing before it and at least one more
// character after the first host letter. A space inside is accepted, while a line feed or carriage
// return refuses the address, and so does a scheme outside the four listed.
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
      {"https://a b", true},
      {"https://a\nb", false},
      {"https://a\r", false},
      {"tel:_\x85", true},
  };
  // Streaming the address into the failure message shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(url_may_open(c.url), c.allowed) << c.url;
  // The page may send a text of any length.
  EXPECT_TRUE(url_may_open("https://a" + std::string(1 << 20, 'x')));
  // A megabyte of text is still judged by its scheme alone, so length never decides the answer.
  EXPECT_FALSE(url_may_open("ftp://a" + std::string(1 << 20, 'x')));
}

// The page gives a dialog's options; a value of the wrong kind is refused, naming the field, so
// that the page's promise is rejected and the window goes on.
TEST(FileDialogOptions, ReadsWhatThePageGivesAndRefusesOtherKinds) {
  using nlohmann::json;
  // Each refusal is this prefix, then the field path closed by a backtick, the service name and
  // the type mismatch.
  const std::string prefix = "invalid args `";
  // Cases with an empty refusal text must read. Here null counts as absent, an empty extension
  // string is accepted, and a filter with no name or extensions still reads.
  struct Case {
    json args;
    std::string refusal;  // empty when read
  } cases[] = {
      {json::object(), ""},
      {{{"multiple", nullptr}, {"filters", nullptr}}, ""},
      {{{"multiple", true}, {"filters", {{{"name", "mpv"}, {"extensions", {"", "exe"}}}}}}, ""},
      {{{"filters", {{{"name", "x"}}, json::object()}}}, ""},
      {{{"multiple", "yes"}},
       "multiple` for service `dialog_open`: invalid type: string \"yes\", expected a boolean"},
      {{{"multiple", 1}},
       "multiple` for service `dialog_open`: invalid type: integer `1`, expected a boolean"},
      {{{"filters", {{{"name", 5}}}}},
       "filters[0].name` for service `dialog_open`: invalid type: integer `5`, expected a string"},
      {{{"filters", {{{"name", "a"}}, {{"name", "b"}, {"extensions", "txt"}}}}},
       "filters[1].extensions` for service `dialog_open`: invalid type: string \"txt\", expected "
       "a sequence"},
      {{{"filters", {{{"extensions", {"a", false}}}}}},
       "filters[0].extensions[1]` for service `dialog_open`: invalid type: boolean `false`, "
       "expected a string"},
      {{{"filters", {"txt"}}},
       "filters[0]` for service `dialog_open`: invalid type: string \"txt\", expected a map"},
      {{{"filters", {{"name", "x"}}}},
       "filters` for service `dialog_open`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto read = read_file_dialog_options("dialog_open", c.args);
    if (c.refusal.empty()) {
      EXPECT_TRUE(read) << c.args.dump() << ": " << read.error();
    } else {
      // A success becomes the word read, which never equals a refusal and so shows up in the
      // failure output.
      EXPECT_EQ(read ? "read" : read.error(), prefix + c.refusal) << c.args.dump();
    }
  }
  // Repeats one accepted case to check the fields themselves: extensions keep their order,
  // including the empty string.
  auto read = read_file_dialog_options(
      "dialog_open",
      {{"multiple", true}, {"filters", {{{"name", "mpv"}, {"extensions", {"", "exe"}}}}}});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->multiple);
  ASSERT_EQ(read->filters.size(), 1u);
  EXPECT_EQ(read->filters[0].name, "mpv");
  EXPECT_EQ(read->filters[0].extensions, (std::vector<std::string>{"", "exe"}));
}

TEST(SpawnOptions, ReadsArgumentsAndFolderAndRefusesOtherKinds) {
  using nlohmann::json;
  // Arguments are kept as given, so a space inside one does not split it.
  auto read = read_spawn_options({{"args", {"--x", "a b"}}, {"cwd", "/tmp"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->args, (std::vector<std::string>{"--x", "a b"}));
  EXPECT_EQ(read->cwd, "/tmp");
  // A null cwd reads as no folder, and absent args read as an empty list.
  read = read_spawn_options({{"cwd", nullptr}});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->args.empty());
  EXPECT_FALSE(read->cwd);
  const std::pair<json, std::string> refused[] = {
      {{{"args", "x"}},
       "`args` for service `spawn`: invalid type: string \"x\", expected a sequence"},
      {{{"args", {1}}},
       "`args[0]` for service `spawn`: invalid type: integer `1`, expected a string"},
      {{{"cwd", 5}}, "`cwd` for service `spawn`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [args, refusal] : refused) {
    auto spawn = read_spawn_options(args);
    // Spawn refusals use the same form as dialog ones, with the backtick inside the expected text
    // here.
    EXPECT_EQ(spawn ? "read" : spawn.error(), "invalid args " + refusal) << args.dump();
  }
}

TEST(FolderOf, GivesTheFolderPart) {
  // The last separator splits the path; a top-level file keeps the root, and a bare name has no
  // folder at all.
  EXPECT_EQ(folder_of("/home/u/player/mpv"), "/home/u/player");
  EXPECT_EQ(folder_of("/mpv"), "/");
  EXPECT_EQ(folder_of("mpv"), "");
}

bool wait_for(const fs::path& file) {
  // Polls up to 200 times at 10 ms, so about two seconds, then checks once more so that a file
  // appearing at the end still counts.
  for (int i = 0; i < 200 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(file);
}

TEST(SpawnProgram, RunsANameFromPathWithArgumentsAsGivenAndNoShell) {
  // The process id in the folder name keeps parallel runs of the test from sharing a folder.
  fs::path folder = fs::temp_directory_path() / ("spawn-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The argument would do harm if a shell read it; touch gets it as one file name.
  const std::string name = "a b;echo x>injected";
  // touch is found through PATH and is given the name as a single argument.
  ASSERT_TRUE(spawn_program("touch", {name}, folder.string()));
  EXPECT_TRUE(wait_for(folder / name));
  // No injected file means the semicolon and redirection were never read by a shell.
  EXPECT_FALSE(fs::exists(folder / "injected"));
  fs::remove_all(folder);
}

// The program raises its own soft limit for the server; the player gets the one it started with.
TEST(SpawnProgram, GivesTheDescriptorLimitTheProgramStartedWith) {
  test::StartedWithSoftLimit limit(512);
  ASSERT_TRUE(limit.ready()) << "the test needs room above 512 descriptors";
  fs::path folder = fs::temp_directory_path() / ("spawn-limit-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Written aside and renamed, so the file appears whole.
  ASSERT_TRUE(
      spawn_program("/bin/sh", {"-c", "ulimit -n > part && mv part limit"}, folder.string()));
  EXPECT_TRUE(wait_for(folder / "limit"));
  std::string soft;
  // Reads the first word only, so the trailing newline is dropped.
  std::ifstream(folder / "limit") >> soft;
  EXPECT_EQ(soft, "512");
  fs::remove_all(folder);
}

TEST(SpawnProgram, AnswersFalseWhenNothingStarts) {
  // An empty name, a name not found on PATH, a missing absolute path and a missing working folder
  // each give false.
  EXPECT_FALSE(spawn_program("", {}, std::nullopt));
  EXPECT_FALSE(spawn_program("no-such-program-lumtra", {}, std::nullopt));
  EXPECT_FALSE(spawn_program("/no/such/program", {}, std::nullopt));
  EXPECT_FALSE(spawn_program("true", {}, "/no/such/folder"));
  EXPECT_TRUE(spawn_program("/bin/true", {}, std::nullopt));
}

TEST(Assets, StartPageAndExactPaths) {
  static const unsigned char data[] = {1};
  const Asset assets[] = {{"/index.html", data}, {"/assets/index-1.js", data}};
  // The root path maps to /index.html; every other path must match exactly, case included.
  EXPECT_EQ(find_asset(assets, "/")->path, "/index.html");
  EXPECT_EQ(find_asset(assets, "/assets/index-1.js")->path, "/assets/index-1.js");
  EXPECT_FALSE(find_asset(assets, "/assets/index-2.js"));
  EXPECT_FALSE(find_asset(assets, "/INDEX.html"));
}

TEST(Assets, DecompressesBrotliAndRefusesBrokenData) {
  // "hello" compressed by the brotli tool at its default quality.
  static const unsigned char hello[] = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
  EXPECT_EQ(decompress(hello), "hello");
  // Only the first four bytes are given here, and the truncated stream is refused rather than
  // partly decoded.
  EXPECT_FALSE(decompress(std::span(hello, 4)));
  static const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(decompress(junk));
}

TEST(Assets, MediaTypesByExtension) {
  EXPECT_EQ(mime_type("/index.html"), "text/html");
  EXPECT_EQ(mime_type("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(mime_type("/assets/index-1.css"), "text/css");
  EXPECT_EQ(mime_type("/favicon.svg"), "image/svg+xml");
  // A path with no known extension falls back to the generic binary type.
  EXPECT_EQ(mime_type("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace lumtra::shell
