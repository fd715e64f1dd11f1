// lumtra-invoke COMMAND [ARGS_JSON | @FILE | -]: calls one command as the page would and prints
// its events, one JSON line each, then {"ok":ANSWER} or {"err":"REJECTION"}. The argument object
// is given inline, or read from FILE or, for "-", from standard input (one process argument
// holds at most 128 KiB). Exit status 0, 1, or 2 for a usage error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "checks/event_sink.hpp"
#include "commands/arguments.hpp"
#include "commands/dispatch.hpp"
#include "platform/json/json.hpp"

namespace {

using nlohmann::json;

std::mutex output_mutex;

void print_line(std::string_view line) {
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingSink : public lumtra::checks::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    print_line(json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false,
                                                                 json::error_handler_t::replace));
  }
};

int usage(const std::string& problem) {
  std::cerr << "lumtra-invoke: " << problem
            << "\nusage: lumtra-invoke COMMAND [ARGS_JSON | @FILE | -]\n";
  return 2;
}

// The whole content of a stream, or none when reading fails (errno tells why).
std::optional<std::string> read_all(FILE* in) {
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  if (std::ferror(in)) return std::nullopt;
  return text;
}

// The argument object's text: inline, from a file after "@", or from standard input for "-".
std::expected<std::string, std::string> argument_text(std::string_view argument) {
  if (argument == "-") {
    auto text = read_all(stdin);
    if (!text)
      return std::unexpected("cannot read standard input: " + std::string(strerror(errno)));
    return *text;
  }
  if (!argument.starts_with('@')) return std::string(argument);
  const std::string path(argument.substr(1));
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
  auto text = read_all(in);
  int error = errno;
  std::fclose(in);
  if (!text) return std::unexpected("cannot read " + path + ": " + std::strerror(error));
  return *text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage("expected a command name and at most one argument object");
  json args = json::object();
  if (argc == 3) {
    auto text = argument_text(argv[2]);
    if (!text) return usage(text.error());
    // Read as the window reads the page's argument text.
    auto read = lumtra::json::parse_json_tree(*text, lumtra::json::LoneSurrogates::replace);
    if (!read && read.error().too_deep && !read.error().member.empty() &&
        lumtra::commands::is_command(argv[1])) {
      const auto& unread = read.error();
      print_line(lumtra::commands::reply_text(std::unexpected(lumtra::commands::invalid_args(
          argv[1], unread.member, lumtra::commands::unreadable_reason(unread.error)))));
      return 1;
    }
    if (!read) return usage("ARGS_JSON is not valid JSON");
    if (!read->is_object()) return usage("ARGS_JSON must be a JSON object");
    args = std::move(*read);
  }
  std::promise<lumtra::commands::Answer> answered;
  auto answer = answered.get_future();
  lumtra::commands::dispatch_command(
      argv[1], std::move(args), std::make_shared<PrintingSink>(),
      [&answered](lumtra::commands::Answer result) { answered.set_value(std::move(result)); });
  auto result = answer.get();
  const int status = result ? 0 : 1;
  print_line(lumtra::commands::reply_text(std::move(result)));
  // Command tasks are detached; leave without running static destructors under them.
  ::_exit(status);
}
