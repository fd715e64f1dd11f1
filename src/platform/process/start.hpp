// Starting another program with its output streams on descriptors of ours.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace lumtra::process {

// Starts the program at the full path `argv[0]` with the arguments `argv` and this process's
// environment. Its standard output and error go to `out` and `err`, its standard input is ours,
// every other descriptor of ours stays closed to it, and it gets the soft descriptor limit the
// program was started with. Answers the child's id, or the system's error number when it could
// not be started (no program at the path, say).
std::expected<pid_t, int> start_program(const std::vector<std::string>& argv, int out, int err);

}  // namespace lumtra::process
