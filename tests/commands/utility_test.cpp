/*
 * Exercises the file, hash, program-search and address commands, both through call_command and
 * through save_file and download directly. Save and download must replace a file's bytes whole or
 * not at all, refuse paths holding a NUL and targets that are not regular files, follow symbolic
 * links and keep a replaced file's permissions. Tests that lower limits or drop privileges run the
 * write in a forked child, so the test process keeps its own limits and identity. Tests that
 * change PATH, the umask or the working folder set them back before returning.
 */
#include "commands/utility.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "commands/call.hpp"
#include "commands/loading.hpp"
#include "support/loopback.hpp"
#include "support/temp_folder.hpp"

namespace lumtra::commands {
namespace {

using nlohmann::json;
using testing::call_command;
namespace fs = std::filesystem;

using test::read_file;
using test::TempFolder;

TEST(Save, ReplacesAnExistingFileWithTheExactBytes) {
  TempFolder folder;
  fs::path file = folder.path() / "out.txt";
  // The old content is longer than the new one, so any leftover tail would show that the file was
  // written over in place rather than truncated.
  std::ofstream(file) << "a much longer previous content";
  auto answer = call_command("save", {{"path", file.string()}, {"content", "新\r\nx"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, true);
  EXPECT_EQ(read_file(file), "新\r\nx");
}

TEST(Save, MissingFolderAnswersFalseAndCreatesNothing) {
  TempFolder folder;
  fs::path file = folder.path() / "missing" / "out.txt";
  auto answer = call_command("save", {{"path", file.string()}, {"content", "x"}});
  EXPECT_EQ(*answer, false);
  // Save creates no missing parent folder, even when the write itself fails.
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));
  EXPECT_EQ(*call_command("save", {{"path", folder.path().string()}, {"content", "x"}}), false);
}

// A NUL cuts a path short for the system; such a path names no file and nothing is written.
TEST(SaveAndDownload, PathHoldingNulAnswersFalseAndWritesNothing) {
  TempFolder folder;
  test::HttpFixture<> server;
  server.server().Get("/body", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
  });
  server.start();
  // The part of the path before the NUL; if the system honoured the NUL, writing would create this
  // file.
  const std::string cut = (folder.path() / "trunc").string();
  std::ofstream(folder.path() / "kept") << "previous";
  // Cut at its NUL, this path would name the existing file, so that file's contents show whether
  // it was written.
  const std::string kept = (folder.path() / "kept").string();
  const json calls[] = {
      {"save", {{"path", cut + std::string(1, '\0') + ".evil"}, {"content", "hi"}}},
      {"save", {{"path", kept + std::string(1, '\0')}, {"content", "hi"}}},
      {"download", {{"url", server.url("/body")}, {"path", cut + std::string(1, '\0') + ".x"}}},
      {"download", {{"url", server.url("/body")}, {"path", kept + std::string(1, '\0')}}},
  };
  for (const json& row : calls) {
    auto answer = call_command(row[0].get<std::string>(), row[1]);
    ASSERT_TRUE(answer.has_value()) << row;
    EXPECT_EQ(*answer, false) << row;
  }
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(read_file(folder.path() / "kept"), "previous");
  // Only `kept` may remain: no file, temporary or otherwise, is left by any of the four calls.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// Runs `write` in a child process under `limit` and answers what `write` answered.
bool answer_in_child(const std::function<void()>& limit, const std::function<bool()>& write) {
  // The child works on its own copy of the test's state, so the limits and identity change made by
  // `limit` never reach the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    limit();
    ::_exit(write() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that exits non-zero or is killed by a signal counts as false; the exit code 2 from
  // become_unprivileged counts as false too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An unprivileged user, so that permissions bind a test run as root too.
void become_unprivileged() {
  // Only a root process changes identity. The group goes first, because once the user is dropped
  // the process may no longer change its group; a failed change ends the child with 2.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
}

// Serves 5,000 bytes at /big, so download writes as much as save does, well beyond the 1,024-byte
// file size limit used below.
class SaveAndDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(5000, 'n'), "text/plain");
    });
    server_.start();
  }

  // The two commands that replace a file, each writing 5,000 bytes.
  std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> writers() {
    return {
        {"save", [](const std::string& path) { return save_file(path, std::string(5000, 'n')); }},
        {"download",
         [this](const std::string& path) { return download(server_.url("/big"), path); }}};
  }

  test::HttpFixture<> server_;
};

TEST_F(SaveAndDownloadTest, AFailedWriteLeavesThePreviousFileByteForByte) {
  // 541 bytes fit under the 1,024-byte limit, so the old file is within bounds while each
  // 5,000-byte replacement goes past it.
  const std::string previous(541, 'p');
  struct Case {
    const char* what;
    fs::perms folder;
    fs::perms file;
    std::function<void()> limit;
  };
  const Case cases[] = {
      {"file size limit", fs::perms::all, fs::perms::owner_read | fs::perms::owner_write,
       [] {
         // Ignoring SIGXFSZ turns a write past the limit into a failed write instead of a killed
         // child, so the command's own failure path must answer false.
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{1024, 1024};
         ::setrlimit(RLIMIT_FSIZE, &limit);
       }},
      {"read-only folder", fs::perms(0555), fs::perms(0666), become_unprivileged},
      {"read-only file", fs::perms::all, fs::perms(0444), become_unprivileged},
  };
  for (const auto& [command, write] : writers()) {
    for (const auto& c : cases) {
      TempFolder folder;
      const fs::path file = folder.path() / "kept.txt";
      std::ofstream(file, std::ios::binary) << previous;
      fs::permissions(file, c.file);
      fs::permissions(folder.path(), c.folder);
      EXPECT_FALSE(answer_in_child(c.limit, [&] { return write(file.string()); }))
          << command << ", " << c.what;
      // Write permission comes back before TempFolder removes the folder at the end of the loop
      // body.
      fs::permissions(folder.path(), fs::perms::all);
      EXPECT_TRUE(read_file(file) == previous) << command << ", " << c.what;
      // One entry only: no temporary file is left beside the target after the failure.
      EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
          << command << ", " << c.what;
    }
  }
}

// A FIFO would hold the command for ever without a reader, and take the bytes with one.
TEST_F(SaveAndDownloadTest, AnythingButARegularFileAnswersFalseAtOnce) {
  for (const auto& [command, write] : writers()) {
    TempFolder folder;
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Opening the read end without blocking gives the FIFO a reader, so a writer that opened it
    // would get through and its bytes would show up in the read below.
    const test::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The device is reached through a link, so the check applies to what the link names rather
    // than to the link itself.
    fs::create_symlink("/dev/null", folder.path() / "device");
    fs::create_directory(folder.path() / "folder");
    for (const char* name : {"fifo", "device", "folder"}) {
      EXPECT_FALSE(write((folder.path() / name).string())) << command << ", " << name;
    }
    char byte;
    // Nothing was written, so a non-blocking read answers 0 or -1, never the 1 that a written byte
    // would give.
    EXPECT_LE(::read(reader.get(), &byte, 1), 0) << command << ": the FIFO got bytes";
    EXPECT_TRUE(fs::is_symlink(folder.path() / "device"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
  }
}

// The link stays and the file it names gets the bytes; a replaced file keeps its permissions,
// a new one gets those of any new file.
TEST_F(SaveAndDownloadTest, ReplaceTheFileALinkNamesAndKeepPermissions) {
  // With a umask of 022, a new file gets 0666 masked to 0644, the mode both new files are checked
  // against.
  const mode_t old_mask = ::umask(022);
  for (const auto& [command, write] : writers()) {
    TempFolder folder;
    fs::create_directory(folder.path() / "real");
    std::ofstream(folder.path() / "real" / "target") << "old";
    fs::permissions(folder.path() / "real" / "target", fs::perms(0640));
    fs::create_symlink("real/target", folder.path() / "link");
    // link2 leads to link, which leads to real/target, so the write must follow a chain of two
    // links to the end.
    fs::create_symlink("link", folder.path() / "link2");
    // The link names a file that does not yet exist; writing through it creates real/absent and
    // leaves the link in place.
    fs::create_symlink("real/absent", folder.path() / "dangling");

    EXPECT_TRUE(write((folder.path() / "link2").string())) << command;
    EXPECT_TRUE(write((folder.path() / "dangling").string())) << command;
    EXPECT_TRUE(write((folder.path() / "new").string())) << command;

    EXPECT_TRUE(fs::is_symlink(folder.path() / "link")) << command;
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link2")) << command;
    EXPECT_TRUE(fs::is_symlink(folder.path() / "dangling")) << command;
    EXPECT_EQ(read_file(folder.path() / "real" / "target"), std::string(5000, 'n')) << command;
    EXPECT_EQ(read_file(folder.path() / "real" / "absent"), std::string(5000, 'n')) << command;
    EXPECT_EQ(fs::status(folder.path() / "real" / "target").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(folder.path() / "real" / "absent").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(folder.path() / "new").permissions(), fs::perms(0644));
    // Exactly target and absent: neither write left a temporary file in the folder it wrote to.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folder.path() / "real"), fs::directory_iterator()), 2);
  }
  ::umask(old_mask);
}

TEST(Hash, SixteenUpperCaseDigitsThatFollowEveryByte) {
  auto empty = call_command("hash", {{"content", ""}});
  auto line = call_command("hash", {{"content", "a,http://h/x"}});
  auto line_cr = call_command("hash", {{"content", "a,http://h/x\r"}});
  // XXH3-64 of the empty input with seed 42.
  EXPECT_EQ(*empty, "B029411FF43D84D2");
  // A trailing carriage return changes the hash, so the content is hashed as given, with no line
  // ending trimmed.
  EXPECT_NE(*line, *line_cr);
  for (const auto& answer : {*empty, *line, *line_cr}) {
    std::string text = answer.get<std::string>();
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
  }
  EXPECT_EQ(*call_command("hash", {{"content", "a,http://h/x"}}), *line);
}

// Sets or unsets PATH for one scope and, on leaving it, puts back any value it found.
class PathVariable {
 public:
  explicit PathVariable(const char* value) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    if (value) {
      ::setenv("PATH", value, 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ~PathVariable() {
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_;
};

TEST(IsInstall, FindsFilesAndFoldersNamedLikeTheProgram) {
  TempFolder folder;
  fs::create_directories(folder.path() / "bin");
  std::ofstream(folder.path() / "bin" / "player") << "";
  fs::create_directories(folder.path() / "lib" / "viewer");
  const std::string bin = (folder.path() / "bin").string();
  const std::string lib = (folder.path() / "lib").string();
  struct Case {
    std::string path;
    std::string application;
    bool found;
  };
  // The missing first entry is passed over; a folder named like the program counts as found;
  // quotes around an entry stay part of its name, so it matches nothing; the name is compared as
  // given, with no extension added.
  const Case cases[] = {
      {"/nonexistent:" + bin, "player", true}, {lib, "viewer", true},
      {"\"" + bin + "\"", "player", false},    {bin, "player.exe", false},
      {bin + ":" + lib, "absent", false},
  };
  for (const auto& row : cases) {
    PathVariable path(row.path.c_str());
    EXPECT_EQ(*call_command("is_install", {{"application", row.application}}), row.found)
        << row.path << " " << row.application;
  }
}

TEST(IsInstall, EmptyEntryTestsTheCurrentFolderAndUnsetPathIsFalse) {
  TempFolder folder;
  std::ofstream(folder.path() / "local-tool") << "";
  auto previous = fs::current_path();
  fs::current_path(folder.path());
  {
    // The empty entry between the two colons stands for the current folder, which now holds
    // local-tool.
    PathVariable path("/nonexistent::/also-missing");
    EXPECT_EQ(*call_command("is_install", {{"application", "local-tool"}}), true);
  }
  {
    // With PATH unset nothing is searched, not even the current folder.
    PathVariable path(nullptr);
    EXPECT_EQ(*call_command("is_install", {{"application", "local-tool"}}), false);
  }
  fs::current_path(previous);
}

TEST(LanIp, AnswersNullOrAddressesWhateverTheArguments) {
  auto plain = call_command("lan_ip", json::object());
  auto extra = call_command("lan_ip", {{"unused", 1}});
  ASSERT_TRUE(plain.has_value());
  // An argument the command does not use changes nothing in its answer.
  EXPECT_EQ(*plain, *extra);
  ASSERT_TRUE(plain->is_null() || plain->is_array());
  if (plain->is_array()) {
    for (const auto& address : *plain) {
      in_addr parsed;
      EXPECT_EQ(::inet_pton(AF_INET, address.get<std::string>().c_str(), &parsed), 1) << address;
    }
  }
}

}  // namespace
}  // namespace lumtra::commands
