// The two forms in which a command body's failure reaches the page.
#pragma once

#include <string>
#include <string_view>

namespace lumtra::commands {

// Where the commands, their arguments and their rejections are documented.
inline constexpr std::string_view kDocumentationAddress = "docs/commands.md";

// The input could not be read.
inline std::string asset_not_found(std::string_view message) {
  return "asset not found: " + std::string(message);
}

// The input was read but could not be parsed or checked.
inline std::string not_in_allowlist(std::string_view message) {
  return "'" + std::string(message) + "' not in the allowlist (" +
         std::string(kDocumentationAddress) + ")";
}

}  // namespace lumtra::commands
