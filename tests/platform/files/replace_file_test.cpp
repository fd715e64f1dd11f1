#include "platform/files/replace_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/temp_folder.hpp"

namespace lumtra::files {
namespace {

namespace fs = std::filesystem;

using Folder = test::TempFolder;
using test::read_file;

TEST(ReplaceFile, RefusalsNameTheirCauseAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<std::string(const Folder&)> make;  // answers the path to write
    const char* error_part;
  };
  const Case cases[] = {
      {"folder",
       [](const Folder& f) {
         fs::create_directory(f / "d");
         return (f / "d").string();
       },
       "not a regular file"},
      // Nobody reads it: opening it for writing would wait for ever.
      {"FIFO",
       [](const Folder& f) {
         ::mkfifo((f / "p").c_str(), 0666);
         return (f / "p").string();
       },
       "not a regular file"},
      {"link to a device",
       [](const Folder& f) {
         fs::create_symlink("/dev/null", f / "null");
         return (f / "null").string();
       },
       "not a regular file"},
      {"link loop",
       [](const Folder& f) {
         fs::create_symlink("b", f / "a");
         fs::create_symlink("a", f / "b");
         return (f / "a").string();
       },
       "Too many levels of symbolic links"},
      {"missing folder", [](const Folder& f) { return (f / "no" / "x").string(); },
       "No such file or directory"},
      {"empty path", [](const Folder&) { return std::string(); }, "No such file or directory"},
      {"NUL", [](const Folder& f) { return (f / "x").string() + '\0'; }, "NUL"},
  };
  for (const auto& c : cases) {
    Folder folder;
    const std::string path = c.make(folder);
    const size_t before = folder.entries();
    const auto replaced = replace_file(path, "new");
    ASSERT_FALSE(replaced) << c.what;
    EXPECT_NE(replaced.error().find(c.error_part), std::string::npos) << replaced.error();
    EXPECT_EQ(folder.entries(), before) << c.what;
  }
}

TEST(ReplaceFile, PermissionsOfReplacedAndNewFiles) {
  Folder folder;
  const mode_t old_mask = ::umask(027);
  std::ofstream(folder / "kept") << "old";
  fs::permissions(folder / "kept", fs::perms(0751));
  struct Case {
    const char* name;
    mode_t new_file_mode;
    fs::perms expected;
  };
  const Case cases[] = {
      {"kept", 0600, fs::perms(0751)},
      {"shared", 0666, fs::perms(0640)},
      {"private", 0600, fs::perms(0600)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(replace_file((folder / c.name).string(), "new", c.new_file_mode)) << c.name;
    EXPECT_EQ(read_file(folder / c.name), "new");
    EXPECT_EQ(fs::status(folder / c.name).permissions(), c.expected) << c.name;
  }
  ::umask(old_mask);
  EXPECT_EQ(folder.entries(), 3u);
}

// The temporary file beside the target must be a valid name even when the target's is as long
// as a name can be.
TEST(ReplaceFile, ReplacesAFileWithTheLongestName) {
  Folder folder;
  const fs::path file = folder / std::string(255, 'n');
  std::ofstream(file) << "old";
  ASSERT_TRUE(replace_file(file.string(), std::string(100000, 'x')));
  EXPECT_EQ(read_file(file), std::string(100000, 'x'));
  EXPECT_EQ(folder.entries(), 1u);
}

}  // namespace
}  // namespace lumtra::files
