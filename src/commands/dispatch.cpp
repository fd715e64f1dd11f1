#include "commands/dispatch.hpp"

#include <exception>
#include <map>
#include <thread>

#include "commands/arguments.hpp"
#include "commands/exec.hpp"
#include "commands/utility.hpp"

namespace lumtra::commands {

namespace {

using nlohmann::json;
using Window = std::shared_ptr<checks::EventSink>;
using Body = Answer (*)(const Arguments&, const Window&);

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

Answer run_hash(const Arguments& args, const Window&) {
  auto content = args.text("content");
  if (!content) return std::unexpected(content.error());
  return hash_text(*content);
}

Answer run_lan_ip(const Arguments&, const Window&) {
  auto addresses = lan_ip();
  if (!addresses) return json(nullptr);
  return json(*addresses);
}

Answer run_is_install(const Arguments& args, const Window&) {
  auto application = args.text("application");
  if (!application) return std::unexpected(application.error());
  return is_install(*application);
}

const std::map<std::string, Body, std::less<>>& command_table() {
  static const std::map<std::string, Body, std::less<>> table = {
      {"exec", run_exec},
      {"save", run_save},
      {"hash", run_hash},
      {"lan_ip", run_lan_ip},
      {"is_install", run_is_install},
  };
  return table;
}

Answer run_command(const std::string& name, Body body, const json& args, const Window& window) {
  try {
    return body(Arguments(name, args), window);
  } catch (const std::exception& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

}  // namespace

void dispatch_command(std::string name, json args, std::shared_ptr<checks::EventSink> window,
                      Reply reply) {
  const auto& table = command_table();
  auto entry = table.find(name);
  if (entry == table.end()) {
    reply(std::unexpected("command " + name + " not found"));
    return;
  }
  Body body = entry->second;
  auto task = [name, body, args = std::move(args), window = std::move(window), reply]() mutable {
    reply(run_command(name, body, args, window));
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& fault) {
    reply(std::unexpected(std::string(fault.what())));
  }
}

}  // namespace lumtra::commands
