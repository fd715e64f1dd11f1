/*
 * Tests the loading commands (parse_lumtra, get_content, download and save) and the download
 * function with explicit DownloadLimits, against loopback servers and temporary files. The fixture
 * serves a configuration with a relative api, a 404 page with an HTML body and an endless chunked
 * body. The Files helper keeps a per-process folder that is removed when the test ends. The
 * download tests check that a failed, slow, broken or killed transfer leaves the file at the path
 * unchanged with nothing beside it, and that the body is written to disk while it arrives.
 */
#include "commands/loading.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/call.hpp"
#include "support/loopback.hpp"
#include "support/temp_folder.hpp"

namespace lumtra::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::call_command;
namespace fs = std::filesystem;

// The api is relative, so whichever base parse_lumtra chooses shows up in the resolved api.
constexpr const char* kConfiguration =
    R"({"sites":[{"key":"a","name":"b","type":3,"api":"./a.js"}],"lives":[]})";

// The folder is named with the process id, created in the constructor and removed with all its
// content in the destructor; write replaces any earlier content and returns the full path.
class Files {
 public:
  Files() {
    folder_ = fs::temp_directory_path() / ("loading_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  ~Files() { fs::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(folder_ / name, std::ios::binary) << content;
    return (folder_ / name).string();
  }
  std::string read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  fs::path folder_;
};

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get("/dir/cfg.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kConfiguration, "application/json");
    });
    server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
    // Stops after 256 MiB, so that a reader without a bound still ends.
    server_.server().Get("/endless.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json",
                                       test::repeating_body("[", "{},", size_t{256} << 20));
    });
    server_.start();
  }

  // The answer of a call with its standard output.
  std::pair<testing::JsonAnswer, std::string> call_printing(const std::string& name, json args) {
    ::testing::internal::CaptureStdout();
    auto answer = call_command(name, std::move(args));
    return {answer, ::testing::internal::GetCapturedStdout()};
  }

  test::HttpFixture<> server_;
  Files files_;
};

// A web address resolves the api against its own folder and ignores the given base. Any other uri
// keeps ./a.js without a base and resolves against the base when one is given; that includes a
// local file, an "HTTP" scheme in capitals and an address with a leading space.
TEST_F(LoadingTest, ParseLumtraChoosesTheBase) {
  const std::string local = files_.write("cfg.json", kConfiguration);
  const std::string web = server_.url("/dir/cfg.json");
  std::string upper = web;
  upper.replace(0, 4, "HTTP");
  struct Case {
    std::string uri;
    std::optional<std::string> base;
    std::string api;
  };
  const Case cases[] = {
      {web, "https://other.example/x/", server_.url("/dir/a.js")},
      {local, std::nullopt, "./a.js"},
      {local, "https://host.example/dir/", "https://host.example/dir/a.js"},
      {upper, std::nullopt, "./a.js"},
      {upper, "https://host.example/b/", "https://host.example/b/a.js"},
      {" " + web, "https://host.example/c/", "https://host.example/c/a.js"},
  };
  for (const auto& row : cases) {
    json args = {{"uri", row.uri}};
    if (row.base) args["base"] = *row.base;
    auto [answer, printed] = call_printing("parse_lumtra", args);
    ASSERT_TRUE(answer.has_value()) << row.uri << ": " << answer.error();
    EXPECT_EQ((*answer)["sites"][0]["api"], row.api) << row.uri;
    EXPECT_EQ(printed, "");
  }
}

// A missing file and an oversized body both fail with the "asset not found: " prefix and print
// their reason after "err:". Text that is neither JSON nor JSON5 is refused through the allowlist,
// and its printed output ends with the err line.
TEST_F(LoadingTest, ParseLumtraRejections) {
  const std::string garbage = files_.write("garbage.txt", "name,http://h/x\n");
  auto [missing, missing_printed] =
      call_printing("parse_lumtra", {{"uri", files_.path("absent.json")}});
  EXPECT_EQ(missing.error(), "asset not found: 无效资源!");
  EXPECT_EQ(missing_printed, "err:无效资源!\n");
  auto [bad, bad_printed] = call_printing("parse_lumtra", {{"uri", garbage}});
  EXPECT_EQ(bad.error(),
            "'解析失败, 不是有效的 json/json5 文件.' not in the allowlist (docs/commands.md)");
  EXPECT_TRUE(bad_printed.ends_with("\nerr:解析失败, 不是有效的 json/json5 文件.\n"))
      << bad_printed;
  auto [endless, endless_printed] =
      call_printing("parse_lumtra", {{"uri", server_.url("/endless.json")}});
  // The server would send up to 256 MiB, so the read must stop at its 64 MiB bound.
  EXPECT_EQ(endless.error(), "asset not found: the body is larger than 64 MiB");
  EXPECT_EQ(endless_printed, "err:the body is larger than 64 MiB\n");
}

// An empty file and a missing file both answer the empty string; a 404 reply still answers its
// body, so the status is not checked; nothing is printed in any case.
TEST_F(LoadingTest, GetContentAnswersTheTextOrNothing) {
  const std::string empty = files_.write("empty.txt", "");
  const std::string text = files_.write("text.txt", "a,http://h/x\n");
  struct Case {
    std::string uri;
    std::string answer;
  };
  const Case cases[] = {
      {text, "a,http://h/x\n"},
      {empty, ""},
      {files_.path("absent.txt"), ""},
      {server_.url("/missing"), "<html>not here</html>"},
  };
  for (const auto& row : cases) {
    auto [answer, printed] = call_printing("get_content", {{"uri", row.uri}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, row.answer) << row.uri;
    EXPECT_EQ(printed, "");
  }
}

TEST_F(LoadingTest, DownloadSavesAnyStatusAndLeavesTheFileAloneOnFailure) {
  // A bound port that is not listening makes connections fail at once.
  test::TcpPort refusing;  // bound, never listening: connections are refused
  // Written once, so both failing rows prove the earlier content survives.
  files_.write("keep.bin", "previous");
  struct Case {
    std::string url;
    std::string file;
    bool answer;
    std::string content;
  };
  const Case cases[] = {
      {server_.url("/missing"), "page.html", true, "<html>not here</html>"},
      {server_.url("/dir/cfg.json"), "cfg.json", true, kConfiguration},
      {refusing.url("/x"), "keep.bin", false, "previous"},
      {"not a url", "keep.bin", false, "previous"},
  };
  for (const auto& row : cases) {
    auto answer = call_command("download", {{"url", row.url}, {"path", files_.path(row.file)}});
    EXPECT_EQ(*answer, row.answer) << row.url;
    EXPECT_EQ(files_.read(row.file), row.content) << row.url;
  }
  // A path whose parent folder does not exist answers false even when the fetch itself succeeds.
  EXPECT_EQ(*call_command("download", {{"url", server_.url("/missing")},
                                       {"path", files_.path("no/such/folder/x")}}),
            false);
}

// A body that drips, or a peer that never connects or never says a byte, ends the download with
// false and the file at the path stays as it was; a body that keeps above the floor, however
// long it takes, is saved whole.
TEST_F(LoadingTest, DownloadEndsBelowTheSpeedFloorOnly) {
  // Connections to a full backlog never complete, so the 1 s connect limit must end them.
  test::TcpPort full_backlog;
  full_backlog.listen_with_full_backlog();
  test::TcpPort silent;  // the kernel accepts, nobody answers
  silent.listen();
  // `piece` bytes every 100 ms, `total` in all.
  const auto paced = [](size_t piece, size_t total) {
    return [piece, total](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [piece, total](size_t offset, httplib::DataSink& sink) {
                                         if (offset >= total) {
                                           sink.done();
                                           return true;
                                         }
                                         std::this_thread::sleep_for(100ms);
                                         return sink.write(std::string(piece, 'x').data(), piece);
                                       });
    };
  };
  test::HttpFixture<> paced_server;
  // 10 bytes/s for a minute: under the floor of 100 bytes/s.
  paced_server.server().Get("/drip", paced(1, 600));
  // 400 bytes/s for 3 s, past the 1 s span: above the floor.
  paced_server.server().Get("/steady", paced(40, 1200));
  paced_server.start();
  struct Case {
    std::string url;
    bool answer;
    std::string content;
  };
  const Case cases[] = {
      {full_backlog.url("/x"), false, "previous"},
      {silent.url("/x"), false, "previous"},
      {paced_server.url("/drip"), false, "previous"},
      {paced_server.url("/steady"), true, std::string(1200, 'x')},
  };
  for (const auto& row : cases) {
    // Rewritten for each row, so every row starts from the same earlier content.
    files_.write("keep.bin", "previous");
    // Run apart so that a download that never ends fails the test instead of holding it.
    auto answered = std::make_shared<std::promise<bool>>();
    auto answer = answered->get_future();
    // Everything the thread uses is captured by value or shared, so a thread still running after a
    // failed wait does not touch this loop's locals.
    std::thread([answered, url = row.url, path = files_.path("keep.bin")] {
      answered->set_value(
          download(url, path, {.connect = 1s, .slowest_bytes_per_second = 100, .span = 1s}));
    }).detach();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << row.url << " never ended";
    EXPECT_EQ(answer.get(), row.answer) << row.url;
    EXPECT_EQ(files_.read("keep.bin"), row.content) << row.url;
  }
}

// What the command runs with: a byte every 0.9 s is far under the floor and is ended a minute
// after it began (bench/fetch/bodies.sh --drip measures it); a large body at full speed is saved
// whole.
TEST_F(LoadingTest, DownloadDefaultsKeepALargeFastBodyWhole) {
  // The command's defaults: a floor of 1024 bytes per second measured over 60 s, and at most 30 s
  // to connect.
  const DownloadLimits limits;
  EXPECT_EQ(limits.slowest_bytes_per_second, 1024);
  EXPECT_EQ(limits.span, 60s);
  EXPECT_LE(limits.connect, 30s);
  constexpr size_t kLarge = size_t{20} << 20;
  test::HttpFixture<> large;
  large.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     test::repeating_body("", "0123456789abcdef", kLarge));
  });
  large.start();
  EXPECT_EQ(*call_command("download", {{"url", large.url("/")}, {"path", files_.path("large")}}),
            true);
  std::error_code error;
  // The error_code overload means a missing file makes the comparison fail instead of throwing.
  EXPECT_EQ(fs::file_size(files_.path("large"), error), kLarge);
}

// The body goes to the disk as it arrives, in a file that has no name until it is whole; a
// transfer that breaks off leaves the old file as it was and nothing beside it.
TEST(Download, WritesTheBodyToTheDiskAsItArrives) {
  // 1 MiB arrives in 16 calls of 64 KiB each before the provider stalls.
  constexpr size_t kFirstPart = size_t{1} << 20;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  test::HttpFixture<> server;
  server.server().Get("/", [released](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [released](size_t offset, httplib::DataSink& sink) {
                                       if (offset < kFirstPart) {
                                         return sink.write(std::string(65536, 'b').data(), 65536);
                                       }
                                       // Holds the connection until the test has looked at the
                                       // disk, then breaks it off.
                                       released.wait_for(30s);
                                       return false;  // breaks the connection off
                                     });
  });
  server.start();
  test::TempFolder folder;
  const fs::path file = folder / "keep.bin";
  std::ofstream(file) << "previous";

  auto answer = std::async(std::launch::async, [&] {
    // Connect and span are widened here; the floor keeps its default value.
    return download(server.url("/"), file.string(), {.connect = 5s, .span = 30s});
  });
  uintmax_t largest_written = 0;
  size_t entries_while_writing = 0;
  // Polls for up to 100 times 50 ms, about 5 s, until an open file in the folder holds the whole
  // first part.
  for (int i = 0; i < 100 && largest_written < kFirstPart; ++i) {
    std::this_thread::sleep_for(50ms);
    for (const auto& open : test::open_files_in(folder.path())) {
      // A file closed between listing and sizing only sets the error and is skipped.
      std::error_code closed;
      const uintmax_t size = fs::file_size(open, closed);
      if (!closed) largest_written = std::max(largest_written, size);
    }
    // The folder must never show more than its one entry, keep.bin, while the body is written.
    entries_while_writing = std::max(entries_while_writing, folder.entries());
  }
  release->set_value();
  EXPECT_EQ(largest_written, kFirstPart);
  EXPECT_EQ(entries_while_writing, 1u);
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(test::read_file(file), "previous");
  EXPECT_EQ(folder.entries(), 1u);
}

// A download killed half-way, even by SIGKILL, which no handler sees, leaves the old file as it
// was and nothing beside it.
TEST(Download, AKilledDownloadLeavesNothingBehind) {
  constexpr size_t kSent = 65536;
  test::TempFolder folder;
  const fs::path file = folder / "keep.bin";
  std::ofstream(file) << "previous";
  // The server is this process, on its one thread: the child is forked before any other starts.
  test::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  const pid_t child = ::fork();
  if (child == 0) {
    // The child downloads with the default limits; _exit leaves it without running the parent's
    // exit handlers or test teardown.
    download(url, file.string());
    ::_exit(0);
  }
  test::Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(peer.get(), 0);
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the request headers.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    request.append(buffer, static_cast<size_t>(n));
  }
  // A long body begun, then silence.
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + std::string(kSent, 'n');
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test.
  ASSERT_EQ(::send(peer.get(), answer.data(), answer.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(answer.size()));
  uintmax_t written = 0;
  // Polls the child's open files for up to 600 times 50 ms, about 30 s, until it has written all
  // bytes sent.
  for (int i = 0; i < 600 && written < kSent; ++i) {
    std::this_thread::sleep_for(50ms);
    for (const auto& open : test::open_files_in(folder.path(), child)) {
      std::error_code closed;
      written = std::max(written, fs::file_size(open, closed));
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(written, kSent) << "the child never wrote the body begun";
  // A signaled status shows the child was still downloading when it was killed.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the download ended before it was killed";
  EXPECT_EQ(test::read_file(file), "previous");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"keep.bin"});
}

// With fs.protected_symlinks, a link that another user planted in a sticky world-writable folder
// is not followed: save and download answer false and write nothing.
TEST_F(LoadingTest, SaveAndDownloadRefuseALinkPlantedByAnotherUser) {
  // Giving the link another owner with lchown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root";
  if (test::read_file("/proc/sys/fs/protected_symlinks") != "1\n") {
    GTEST_SKIP() << "fs.protected_symlinks is not 1: the system follows every link";
  }
  test::TempFolder shared;
  test::TempFolder victim;
  // Sticky and world-writable, the kind of folder the kernel rule protects.
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  std::ofstream(victim / "f") << "old";
  fs::create_symlink(victim / "f", shared / "planted");
  // The link now belongs to a user other than the folder's owner and the process following it, so
  // the kernel refuses to follow it.
  ASSERT_EQ(::lchown((shared / "planted").c_str(), 12345, 12345), 0);
  const std::string planted = (shared / "planted").string();
  EXPECT_EQ(*call_command("save", {{"path", planted}, {"content", "new"}}), false);
  EXPECT_EQ(*call_command("download", {{"url", server_.url("/dir/cfg.json")}, {"path", planted}}),
            false);
  EXPECT_EQ(test::read_file(victim / "f"), "old");
  // Neither the target's folder nor the shared folder gains an entry.
  EXPECT_EQ(victim.entries(), 1u);
  EXPECT_EQ(shared.entries(), 1u);
}

}  // namespace
}  // namespace lumtra::commands
