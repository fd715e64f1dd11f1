// Diagnostic lines on standard output, one whole line per write so that concurrent commands
// never interleave inside a line.
#pragma once

#include <string>
#include <string_view>

namespace lumtra::commands {

void print_line(std::string_view line);

}  // namespace lumtra::commands
