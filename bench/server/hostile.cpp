// The publishing server with the program's limits, for hostile.sh. Prints its port, descriptor
// limit and connection cap, then for each line "save PATH" on standard input runs `save` through
// the command table in this same process and prints the page's answer; for "heap", the bytes the
// allocator has handed out.
// Options, to show the server as it was: --keep-descriptor-limit (no raise), --cap N; and
// --publish N: a configuration text of N bytes.
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "platform/process/descriptors.hpp"
#include "server/served_content.hpp"
#include "server/server.hpp"

namespace {

std::string save(const std::string& path) {
  std::promise<lumtra::commands::Answer> answered;
  auto answer = answered.get_future();
  const nlohmann::json args = {{"path", path}, {"content", "written by the serving process\n"}};
  lumtra::commands::dispatch_command(
      "save", args, nullptr,
      [&answered](lumtra::commands::Answer result) { answered.set_value(std::move(result)); });
  return lumtra::commands::reply_text(answer.get());
}

}  // namespace

int main(int argc, char** argv) {
  bool raise = true;
  size_t cap = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--keep-descriptor-limit") {
      raise = false;
    } else if (option == "--cap" && i + 1 < argc) {
      cap = std::strtoull(argv[++i], nullptr, 10);
    } else if (option == "--publish" && i + 1 < argc) {
      lumtra::server::set_served_field("lumtra",
                                       std::string(std::strtoull(argv[++i], nullptr, 10), 'c'));
    } else {
      std::cerr
          << "usage: bench_server_hostile [--keep-descriptor-limit] [--cap N] [--publish N]\n";
      return 2;
    }
  }
  if (raise) lumtra::process::raise_descriptor_limit();
  lumtra::server::Limits limits;  // its cap follows the limit now in force, as in the program
  if (cap != 0) limits.max_connections = cap;
  const auto bound = lumtra::server::start_server(0, limits).get();
  if (!bound) return 1;
  std::cout << "port " << *bound << "\ndescriptor limit " << lumtra::process::descriptor_limit()
            << "\nconnection cap " << limits.max_connections << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.starts_with("save ")) std::cout << "save " << save(line.substr(5)) << std::endl;
    if (line == "heap") std::cout << "heap " << ::mallinfo2().uordblks << std::endl;
  }
  std::cout.flush();
  ::_exit(0);
}
