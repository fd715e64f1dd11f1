// The commands whose answer depends on their arguments alone (`hash`). The page's own process
// answers them too, without a round trip to the window; both sides run this code, so answers and
// rejections are the same byte for byte.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/arguments.hpp"

namespace lumtra::commands {

Answer run_hash_command(const Arguments& args);

bool is_pure_command(std::string_view name);

// The answer of the pure command `name`; none when `name` is not one.
std::optional<Answer> answer_pure_command(std::string_view name, const nlohmann::json& args);

}  // namespace lumtra::commands
