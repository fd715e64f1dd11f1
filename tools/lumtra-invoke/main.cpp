// lumtra-invoke COMMAND [ARGS_JSON]: calls one command as the page would and prints its events,
// one JSON line each, then {"ok":ANSWER} or {"err":"REJECTION"}. Exit status 0, 1, or 2 for a
// usage error.
#include <unistd.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "checks/event_sink.hpp"
#include "commands/dispatch.hpp"

namespace {

using nlohmann::json;

std::mutex output_mutex;

void print_json_line(const json& value) {
  std::string line = value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

class PrintingSink : public lumtra::checks::EventSink {
 public:
  void emit(std::string_view event, const json& payload) override {
    print_json_line(json{{"event", event}, {"payload", payload}});
  }
};

int usage(const std::string& problem) {
  std::cerr << "lumtra-invoke: " << problem << "\nusage: lumtra-invoke COMMAND [ARGS_JSON]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage("expected a command name and at most one argument object");
  json args = json::object();
  if (argc == 3) {
    args = json::parse(argv[2], nullptr, false);
    if (args.is_discarded()) return usage("ARGS_JSON is not valid JSON");
    if (!args.is_object()) return usage("ARGS_JSON must be a JSON object");
  }
  std::promise<lumtra::commands::Answer> answered;
  auto answer = answered.get_future();
  lumtra::commands::dispatch_command(
      argv[1], std::move(args), std::make_shared<PrintingSink>(),
      [&answered](lumtra::commands::Answer result) { answered.set_value(std::move(result)); });
  auto result = answer.get();
  if (result) {
    print_json_line(json{{"ok", *result}});
  } else {
    print_json_line(json{{"err", result.error()}});
  }
  std::fflush(stdout);
  // Command tasks are detached; leave without running static destructors under them.
  ::_exit(result ? 0 : 1);
}
