/*
 * Reads `content` and hashes it; `answer_pure_command` answers only `hash`, turning a thrown
 * exception into a rejection with its message.
 */
#include "commands/pure.hpp"

#include <exception>
#include <string>

#include "commands/utility.hpp"

namespace lumtra::commands {

Answer run_hash_command(const Arguments& args) {
  auto content = args.text("content");
  if (!content) return std::unexpected(content.error());
  return hash_text(*content);
}

bool is_pure_command(std::string_view name) { return name == "hash"; }

std::optional<Answer> answer_pure_command(std::string_view name, const nlohmann::json& args) {
  // Any other name gives none, leaving it to the caller to send elsewhere.
  if (!is_pure_command(name)) return std::nullopt;
  try {
    return run_hash_command(Arguments(name, args));
  } catch (const std::exception& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

}  // namespace lumtra::commands
