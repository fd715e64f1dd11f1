// The command table with any arguments, for the commands that neither write files nor use the
// network (and a name no command has). Input: the first byte picks the command, the rest is the
// JSON arguments. Every call answers once, with a value or a rejection.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/dispatch.hpp"
#include "platform/json/json.hpp"

namespace commands = lumtra::commands;

namespace {

class NoWindow : public lumtra::checks::EventSink {
 public:
  void emit(std::string_view, const nlohmann::json&) override {}
};

constexpr std::string_view kCommands[] = {"hash", "is_install", "lan_ip", "cache", "no_such"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view name = kCommands[data[0] % std::size(kCommands)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Read as the window reads the page's argument text.
  auto read = lumtra::json::parse_json_tree(text, lumtra::json::LoneSurrogates::replace);
  if (!read) return 0;
  nlohmann::json args = std::move(*read);
  auto answered = std::make_shared<std::promise<commands::Answer>>();
  auto answer = answered->get_future();
  commands::dispatch_command(std::string(name), std::move(args), std::make_shared<NoWindow>(),
                             [answered](commands::Answer a) { answered->set_value(std::move(a)); });
  answer.get();
  return 0;
}
