/*
 * Maps each command name to a body that reads its named arguments through `Arguments` and returns
 * an `Answer`. `dispatch_command` looks the name up in one static table and rejects an unknown
 * name at once. It runs `hash` and `cache` on the caller's thread and every other command on a
 * detached thread of its own. Each body reads its arguments in a fixed order and returns the first
 * failure unchanged. Exceptions thrown by a body become rejections in `run_command`.
 */
#include "commands/dispatch.hpp"

#include <exception>
#include <map>
#include <system_error>
#include <thread>

#include "checks/fetch.hpp"
#include "checks/playlist_filter.hpp"
#include "checks/runner.hpp"
#include "commands/arguments.hpp"
#include "commands/diagnostics.hpp"
#include "commands/exec.hpp"
#include "commands/loading.hpp"
#include "commands/pure.hpp"
#include "commands/rejection.hpp"
#include "commands/utility.hpp"
#include "config/read.hpp"
#include "server/served_content.hpp"

namespace lumtra::commands {

namespace {

using nlohmann::json;
using Window = std::shared_ptr<checks::EventSink>;
using Body = Answer (*)(const Arguments&, const Window&);

// The command line comes in the argument named `args`; a failed or timed-out run still answers
// with a string, not a rejection.
Answer run_exec(const Arguments& args, const Window&) {
  auto line = args.text("args");
  if (!line) return std::unexpected(line.error());
  return exec_command(*line);
}

Answer run_save(const Arguments& args, const Window&) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto content = args.text("content");
  if (!content) return std::unexpected(content.error());
  return save_file(*path, *content);
}

Answer run_hash(const Arguments& args, const Window&) { return run_hash_command(args); }

Answer run_lan_ip(const Arguments&, const Window&) {
  auto addresses = lan_ip();
  // No default route, or no interface list, answers null; a default interface without an IPv4
  // address answers an empty array instead.
  if (!addresses) return json(nullptr);
  return json(*addresses);
}

Answer run_is_install(const Arguments& args, const Window&) {
  auto application = args.text("application");
  if (!application) return std::unexpected(application.error());
  return is_install(*application);
}

Answer run_parse_lumtra(const Arguments& args, const Window&) {
  auto uri = args.text("uri");
  if (!uri) return std::unexpected(uri.error());
  auto base = args.optional_text("base");
  if (!base) return std::unexpected(base.error());
  return parse_lumtra(*uri, *base);
}

Answer run_get_content(const Arguments& args, const Window&) {
  auto uri = args.text("uri");
  if (!uri) return std::unexpected(uri.error());
  return get_content(*uri);
}

Answer run_download(const Arguments& args, const Window&) {
  auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  return download(*url, *path);
}

Answer run_cache(const Arguments& args, const Window&) {
  auto key = args.text("key");
  if (!key) return std::unexpected(key.error());
  auto value = args.text("value");
  if (!value) return std::unexpected(value.error());
  // The value is moved into the served content under `key`, and the answer is null whenever both
  // arguments could be read.
  server::set_served_field(*key, std::move(*value));
  return json(nullptr);
}

// The two flags every check command reads after its list; absent or null means false.
std::expected<checks::CheckOptions, std::string> read_check_flags(const Arguments& args) {
  // `quickMode` is read first, so its rejection wins when both flags are bad.
  auto quick = args.optional_bool("quickMode");
  if (!quick) return std::unexpected(quick.error());
  auto skip = args.optional_bool("skipIpv6");
  if (!skip) return std::unexpected(skip.error());
  return checks::CheckOptions{quick->value_or(false), skip->value_or(false)};
}

template <class Records>
Answer run_record_checks(const Arguments& args, const Window& window, Records read_records) {
  // The records are read before the flags, so a bad record is reported even when a flag is also
  // bad; the reader's failure comes back wrapped with key `items`.
  auto items = args.record_list("items", read_records);
  if (!items) return std::unexpected(items.error());
  auto options = read_check_flags(args);
  if (!options) return std::unexpected(options.error());
  json answer = json::array();
  // One written status per record, in the order `check_connections` returns them, while `window`
  // receives the progress events.
  for (const auto& status : checks::check_connections(*items, *options, window)) {
    answer.push_back(checks::write_connection_status(status));
  }
  return answer;
}

Answer run_vods_connectivity(const Arguments& args, const Window& window) {
  return run_record_checks(args, window, config::read_vods);
}

Answer run_live_connectivity(const Arguments& args, const Window& window) {
  return run_record_checks(args, window, config::read_lives);
}

Answer run_parses_connectivity(const Arguments& args, const Window& window) {
  return run_record_checks(args, window, config::read_parses);
}

Answer run_urls_accessibility(const Arguments& args, const Window& window) {
  auto urls = args.text_list("urls");
  if (!urls) return std::unexpected(urls.error());
  auto options = read_check_flags(args);
  if (!options) return std::unexpected(options.error());
  auto m3u8 = args.optional_bool("checkM3u8");
  if (!m3u8) return std::unexpected(m3u8.error());
  // Only this command reads `checkM3u8`, set on the options the shared flags built.
  options->checkM3u8 = m3u8->value_or(false);
  return json(checks::urls_accessibility(*urls, *options, window));
}

Answer run_parse_playlist(const Arguments& args, const Window&) {
  auto uri = args.text("uri");
  if (!uri) return std::unexpected(uri.error());
  auto threads = args.optional_u16("threads");
  if (!threads) return std::unexpected(threads.error());
  auto skip = args.optional_bool("skipIpv6");
  if (!skip) return std::unexpected(skip.error());
  auto text = checks::read_content(*uri);
  if (!text) {
    print_line("utils::read_content:" + text.error());
    // The read failure is printed and becomes an `asset not found` rejection; a failed check below
    // becomes a `not in the allowlist` rejection.
    return std::unexpected(asset_not_found(text.error()));
  }
  auto result =
      checks::check_playlist(*text, *threads, *skip, checks::logical_processors(), *uri);
  if (!result) return std::unexpected(not_in_allowlist(result.error()));
  return checks::write_playlist_check_result(*result);
}

const std::map<std::string, Body, std::less<>>& command_table() {
  // Built once on first use; `std::less<>` lets `is_command` look up a `string_view` without
  // building a `std::string`.
  static const std::map<std::string, Body, std::less<>> table = {
      {"parse_lumtra", run_parse_lumtra},
      {"get_content", run_get_content},
      {"vods_connectivity", run_vods_connectivity},
      {"live_connectivity", run_live_connectivity},
      {"parses_connectivity", run_parses_connectivity},
      {"urls_accessibility", run_urls_accessibility},
      {"exec", run_exec},
      {"save", run_save},
      {"download", run_download},
      {"hash", run_hash},
      {"lan_ip", run_lan_ip},
      {"is_install", run_is_install},
      {"cache", run_cache},
      {"parse_playlist", run_parse_playlist},
  };
  return table;
}

Answer run_command(const std::string& name, Body body, const json& args, const Window& window) {
  try {
    // `Arguments` holds a reference to `args`, which the caller keeps alive for the whole run,
    // whether in place or inside the task.
    return body(Arguments(name, args), window);
  } catch (const std::exception& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

// Cheap enough to answer on the caller's thread: a thread of its own would cost more than the
// command, and the page awaits one `hash` per playlist line, one after the other.
bool answers_in_place(std::string_view name) { return name == "hash" || name == "cache"; }

}  // namespace

bool is_command(std::string_view name) { return command_table().contains(name); }

void dispatch_command(std::string name, json args, std::shared_ptr<checks::EventSink> window,
                      Reply reply) {
  const auto& table = command_table();
  auto entry = table.find(name);
  if (entry == table.end()) {
    // Rejected on the calling thread before any argument is read.
    reply(std::unexpected("command " + name + " not found"));
    return;
  }
  Body body = entry->second;
  // In-place answers reach `reply` as the body returned them; only the threaded path passes the
  // answer through `written`.
  if (answers_in_place(name)) {
    reply(run_command(name, body, args, window));
    return;
  }
  // `args` and `window` are moved into the task, but `reply` is copied, so the catch below can
  // still reply when no thread starts.
  auto task = [name, body, args = std::move(args), window = std::move(window), reply]() {
    reply(written(run_command(name, body, args, window)));
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& fault) {
    // A thread that cannot be created becomes a rejection with the system's message, so `reply` is
    // still called once.
    reply(std::unexpected(std::string(fault.what())));
  }
}

}  // namespace lumtra::commands
