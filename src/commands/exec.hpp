// `exec`: one command line through the system's command interpreter.
#pragma once

#include <chrono>
#include <string>

namespace lumtra::commands {

// The interpreter and its switch: the single place that names the platform's shell.
inline constexpr const char* kInterpreter = "/bin/sh";
inline constexpr const char* kInterpreterSwitch = "-c";
inline constexpr std::chrono::milliseconds kExecLimit = std::chrono::seconds(60);

// Runs `args` as one command line and answers its standard output when that is valid UTF-8,
// else "". The interpreter is killed once `limit` has passed since its start.
std::string exec_command(const std::string& args, std::chrono::milliseconds limit = kExecLimit);

}  // namespace lumtra::commands
