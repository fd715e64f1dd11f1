/*
 * Copies the line and its newline into one buffer, then writes and flushes it under a single
 * process-wide mutex.
 */
#include "commands/diagnostics.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace lumtra::commands {

void print_line(std::string_view line) {
  static std::mutex stdout_mutex;
  std::string whole(line);
  whole.push_back('\n');
  std::lock_guard lock(stdout_mutex);
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

}  // namespace lumtra::commands
