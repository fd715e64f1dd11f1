// Diagnostic lines on standard output, one whole line per write so that concurrent commands
// never interleave inside a line.
#pragma once

#include <string>
#include <string_view>

namespace lumtra::commands {

void print_line(std::string_view line);

// A one-line rendering of a text for diagnostics: quoted, with control characters escaped.
std::string quote_text(std::string_view text);

}  // namespace lumtra::commands
