// The command-line driver prints events and the answer in a fixed line format.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands/utility.hpp"
#include "support/loopback.hpp"

namespace {

// The captured standard output of one driver run and its exit code.
struct Invocation {
  std::string output;
  int status;
};

// Wraps the text in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), so the shell passes the text on as one argument; for example it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the driver binary named by LUMTRA_INVOKE through the shell with the given arguments and
// standard error discarded, and collects standard output.
Invocation invoke(const std::string& arguments) {
  std::string command = std::string(LUMTRA_INVOKE) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  // Reads in 4 KiB pieces until fread returns 0 at the end of the output.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  int status = ::pclose(pipe);
  // pclose yields a wait status; an exit that is not normal, such as death by signal, is reported
  // as -1.
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Each event prints as one line with event and payload, then the answer prints as ok with exit 0
// or as err with exit 1. exec's own printed lines come before its answer line. No command, an
// argument that is not an object, unreadable JSON or an extra argument print nothing and exit 2. A
// missing argument object reads as one with no keys, so cache reports its missing key.
TEST(Driver, PrintsEventsThenTheAnswerAndExitsByOutcome) {
  lumtra::test::HttpFixture<> server;
  server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  server.start();
  const std::string url = server.url("/ok");
  struct Case {
    std::string arguments;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"hash " + shell_quote(R"({"content":""})"), "{\"ok\":\"B029411FF43D84D2\"}\n", 0},
      {"cache",
       "{\"err\":\"invalid args `key` for command `cache`: command cache missing "
       "required key key\"}\n",
       1},
      {"urls_accessibility " + shell_quote(R"({"urls":[")" + url + R"("]})"),
       "{\"event\":\"urls_accessibility://progress\",\"payload\":{\"progress\":0,\"total\":1}}\n"
       "{\"event\":\"urls_accessibility://progress\",\"payload\":{\"progress\":1,\"total\":1}}\n"
       "{\"ok\":[\"" +
           url + "\"]}\n",
       0},
      {"exec " + shell_quote(R"({"args":"echo hi"})"),
       "args: echo hi\nout: Output { status: ExitStatus(exit status: 0), stdout: \"hi\\n\", "
       "stderr: \"\" }\n{\"ok\":\"hi\\n\"}\n",
       0},
      {"Hash", "{\"err\":\"command Hash not found\"}\n", 1},
      {"", "", 2},
      {"hash '[1]'", "", 2},
      {"hash '{'", "", 2},
      {"hash '{}' extra", "", 2},
  };
  for (const auto& row : cases) {
    Invocation run = invoke(row.arguments);
    EXPECT_EQ(run.output, row.output) << row.arguments;
    EXPECT_EQ(run.status, row.status) << row.arguments;
  }
}

// One process argument holds at most 128 KiB, so the argument object may come from a file or from
// standard input instead.
TEST(Driver, ReadsTheArgumentObjectFromAFileOrStandardInput) {
  // 200 KiB of content, above the 128 KiB that one argument may hold, so it cannot pass on the
  // command line.
  const std::string content(200 * 1024, 'x');
  const std::string file = ::testing::TempDir() + "driver_args_" + std::to_string(::getpid());
  {
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string args = R"({"content":")" + content + R"("})";
    std::fwrite(args.data(), 1, args.size(), out);
    std::fclose(out);
  }
  // "@path" names a file to read the argument object from, and "-" reads it from standard input.
  Invocation from_file = invoke("hash @" + shell_quote(file));
  Invocation from_stdin = invoke("hash - < " + shell_quote(file));
  // A file that cannot be read is treated like unreadable argument text: nothing printed, exit 2.
  Invocation missing = invoke("hash @" + shell_quote(file + ".absent"));
  std::remove(file.c_str());
  // The expected hash comes from the same hash_text function, so the check only proves that all
  // 200 KiB arrived unchanged by either route.
  const std::string answer = "{\"ok\":\"" + lumtra::commands::hash_text(content) + "\"}\n";
  EXPECT_EQ(from_file.output, answer);
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_stdin.output, answer);
  EXPECT_EQ(from_stdin.status, 0);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.status, 2);
}

// Writes the content to a file in the test temporary folder named with the process id and returns
// its path.
std::string write_file(const std::string& name, const std::string& content) {
  const std::string file = ::testing::TempDir() + name + "_" + std::to_string(::getpid());
  FILE* out = std::fopen(file.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), out);
  std::fclose(out);
  return file;
}

// Argument text as a hostile or careless driver may send it: nesting too deep to hold is refused
// like any unreadable argument, however the text arrives, and a lone surrogate escape (what a
// script writes for a lone surrogate) reads as U+FFFD.
TEST(Driver, RefusesDeepNestingAndTakesLoneSurrogates) {
  const std::string record = R"({"items":[{"key":"k","name":"n","type":0,"api":"a","ext":)";
  // deep(n) gives ext a value of n opening brackets followed by n closing ones. The k-th opening
  // bracket sits at column record.size() + k, which the expected refusal uses with k = 126.
  auto deep = [&](size_t levels) {
    return record + std::string(levels, '[') + std::string(levels, ']') + "}]}";
  };
  // The outer object, `items` and the record hold three levels; the 126th bracket is one too many.
  const std::string refusal =
      "{\"err\":\"invalid args `items` for command `vods_connectivity`: "
      "recursion limit exceeded at line 1 column " +
      std::to_string(record.size() + 126) + "\"}\n";
  // 300000 levels are too long for one argument, so this text only arrives by file or standard
  // input; 60000 levels (120000 brackets) still fit on the command line.
  const std::string deep_file = write_file("driver_deep", deep(300000));
  const std::string surrogate_file = write_file("driver_surrogate", R"({"content":"a\ud800"})");
  struct Case {
    std::string arguments;
    std::string output;
    int status;
  } cases[] = {
      {"vods_connectivity " + shell_quote(deep(60000)), refusal, 1},
      {"vods_connectivity @" + shell_quote(deep_file), refusal, 1},
      {"vods_connectivity - < " + shell_quote(deep_file), refusal, 1},
      {"hash - < " + shell_quote(surrogate_file),
       "{\"ok\":\"" + lumtra::commands::hash_text("a\xEF\xBF\xBD") + "\"}\n", 0},
  };
  for (const auto& c : cases) {
    Invocation run = invoke(c.arguments);
    // Only the first 80 characters of the arguments are printed, since a case can be about 120 KB
    // long.
    EXPECT_EQ(run.output, c.output) << c.arguments.substr(0, 80);
    EXPECT_EQ(run.status, c.status) << c.arguments.substr(0, 80);
  }
  std::remove(deep_file.c_str());
  std::remove(surrogate_file.c_str());
}

}  // namespace
