#include "platform/files/replace_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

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

TEST(ReplaceFile, AReplacedFileKeepsItsWholeMode) {
  Folder folder;
  for (const mode_t mode : {02640, 02750, 04755, 01644, 0640}) {
    const fs::path file = folder / "kept";
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(replace_file(file.string(), "new"));
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read_file(file), "new");
  }
  EXPECT_EQ(folder.entries(), 1u);
}

// The file a link names is replaced and the link stays; a dangling link names the file to create.
TEST(ReplaceFile, FollowsLinks) {
  struct Case {
    const char* what;
    const char* link;    // written at "l"
    const char* second;  // a second link "m" when not null
  };
  const Case cases[] = {
      {"relative", "f", nullptr},
      {"chain", "m", "f"},
      {"into a sub-folder", "sub/../f", nullptr},
  };
  for (const auto& c : cases) {
    Folder folder;
    fs::create_directory(folder / "sub");
    std::ofstream(folder / "f") << "old";
    fs::create_symlink(c.link, folder / "l");
    if (c.second) fs::create_symlink(c.second, folder / "m");
    ASSERT_TRUE(replace_file((folder / "l").string(), "new")) << c.what;
    EXPECT_EQ(read_file(folder / "f"), "new") << c.what;
    EXPECT_TRUE(fs::is_symlink(folder / "l")) << c.what;
    EXPECT_EQ(folder.entries(), c.second ? 4u : 3u) << c.what;
  }
  Folder folder;
  fs::create_symlink("made", folder / "dangling");
  ASSERT_TRUE(replace_file((folder / "dangling").string(), "new"));
  EXPECT_EQ(read_file(folder / "made"), "new");
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
}

// With fs.protected_symlinks the system follows a link in a sticky world-writable folder (as /tmp)
// only when its owner is the follower or the folder's owner; a file is replaced through a link
// only when the system would follow it.
TEST(ReplaceFile, FollowsALinkInASharedFolderOnlyWhenTheSystemWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "links owned by other users need root";
  if (read_file("/proc/sys/fs/protected_symlinks") != "1\n") {
    GTEST_SKIP() << "fs.protected_symlinks is not 1: the system follows every link";
  }
  constexpr uid_t kStranger = 12345;
  constexpr uid_t kFolderOwner = 23456;
  struct Case {
    const char* what;
    uid_t link_owner;
    const char* target;  // in the private folder
    bool followed;
  };
  const Case cases[] = {
      {"ours", 0, "f", true},
      {"the folder owner's", kFolderOwner, "f", true},
      {"a stranger's", kStranger, "f", false},
      {"a stranger's, dangling", kStranger, "missing", false},
  };
  for (const auto& c : cases) {
    Folder shared;
    Folder private_folder;
    ASSERT_EQ(::chown(shared.path().c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    std::ofstream(private_folder / "f") << "old";
    fs::create_symlink(private_folder / c.target, shared / "l");
    ASSERT_EQ(::lchown((shared / "l").c_str(), c.link_owner, c.link_owner), 0);
    const auto replaced = replace_file((shared / "l").string(), "new");
    EXPECT_EQ(replaced.has_value(), c.followed) << c.what;
    EXPECT_EQ(read_file(private_folder / "f"), c.followed ? "new" : "old") << c.what;
    EXPECT_EQ(private_folder.entries(), 1u) << c.what;
    EXPECT_EQ(shared.entries(), 1u) << c.what;
    if (!c.followed && !replaced) {
      EXPECT_NE(replaced.error().find("Permission denied"), std::string::npos) << replaced.error();
    }
  }
}

// A folder its user may write but not read cannot be flushed; the file in it is replaced all the
// same. Run by another user in a child, since root reads every folder.
TEST(ReplaceFile, ReplacesAFileInAFolderItsUserCannotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test takes another user's identity";
  constexpr uid_t kUser = 34567;
  Folder folder;
  std::ofstream(folder / "f") << "old";
  ASSERT_EQ(::chown(folder.path().c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown((folder / "f").c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0300), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const bool replaced = ::setgid(kUser) == 0 && ::setuid(kUser) == 0 &&
                          replace_file((folder / "f").string(), "new").has_value();
    ::_exit(replaced ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(folder / "f"), "new");
  EXPECT_EQ(folder.entries(), 1u);
}

TEST(ReplaceFile, WritesPiecesAsTheyComeAndKeepsTheOldFileOnFailure) {
  Folder folder;
  const fs::path file = folder / "f";
  std::ofstream(file) << "old";
  const auto in_pieces = [](const Write& write) -> std::expected<void, std::string> {
    for (const char* piece : {"one ", "two ", "three"}) {
      if (auto written = write(piece); !written) return written;
    }
    return {};
  };
  ASSERT_TRUE(replace_file_with(file.string(), in_pieces));
  EXPECT_EQ(read_file(file), "one two three");

  // The first piece is in the new file before the second is asked for; the new file has no name
  // yet, so a process killed at this point leaves nothing beside the old one.
  std::vector<std::string> being_written;
  size_t entries_while_writing = 0;
  const auto failing = [&](const Write& write) -> std::expected<void, std::string> {
    if (auto written = write("first"); !written) return written;
    for (const auto& open : test::open_files_in(folder.path())) {
      being_written.push_back(read_file(open));
    }
    entries_while_writing = folder.entries();
    return std::unexpected("the source broke off");
  };
  EXPECT_EQ(replace_file_with(file.string(), failing), std::unexpected("the source broke off"));
  EXPECT_EQ(being_written, std::vector<std::string>{"first"});
  EXPECT_EQ(entries_while_writing, 1u);
  EXPECT_EQ(read_file(file), "one two three");
  EXPECT_EQ(folder.entries(), 1u);
}

// Makes the kernel answer EOPNOTSUPP to every open of an unnamed file, as a file system without
// them does. For this process and its children only, for good.
bool refuse_unnamed_files() {
  constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      // The flags' low half, all that open's flags use.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{.len = std::size(filter), .filter = filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the file system has no unnamed files, the new content goes to a hidden file beside the
// old one, which takes its place as before. Run in a child, which the filter binds for good.
TEST(ReplaceFile, FallsBackToANamedFileWhereUnnamedOnesAreRefused) {
  Folder folder;
  const fs::path file = folder / "f";
  std::ofstream(file) << "old";
  const pid_t child = ::fork();
  if (child == 0) {
    if (!refuse_unnamed_files()) ::_exit(2);
    std::vector<fs::path> beside;
    const auto fill = [&](const Write& write) -> std::expected<void, std::string> {
      if (auto written = write("new"); !written) return written;
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path() != file) beside.push_back(entry.path());
      }
      return {};
    };
    const bool replaced = replace_file_with(file.string(), fill).has_value();
    const bool hidden_beside =
        beside.size() == 1 && beside[0].filename().string().starts_with(".f.");
    ::_exit(replaced && hidden_beside ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the system takes no seccomp filter";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no hidden file beside the old one, or no replacement";
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(folder.entries(), 1u);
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
