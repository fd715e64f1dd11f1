// What starting a program costs through start_program (fork, then exec), which copies the
// caller's page tables, against posix_spawn, which shares them, while the caller holds 0, 256 MiB
// and 1 GiB of touched memory (the publishing server under load holds hundreds of MiB).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/start.hpp"

extern char** environ;

namespace {

// Memory the process holds while it starts programs, every page touched.
std::unique_ptr<char[]> hold(int64_t mib) {
  const size_t size = static_cast<size_t>(mib) << 20;
  auto held = std::make_unique_for_overwrite<char[]>(size + 1);
  std::memset(held.get(), 1, size + 1);
  return held;
}

void BM_StartProgram(benchmark::State& state) {
  auto held = hold(state.range(0));
  const std::vector<std::string> argv = {"/bin/true"};
  for (auto _ : state) {
    auto pid = lumtra::process::start_program(argv, STDOUT_FILENO, STDERR_FILENO);
    if (!pid) return state.SkipWithError("start failed");
    ::waitpid(*pid, nullptr, 0);
  }
}

void BM_PosixSpawn(benchmark::State& state) {
  auto held = hold(state.range(0));
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
      return state.SkipWithError("spawn failed");
    }
    ::waitpid(pid, nullptr, 0);
  }
}

BENCHMARK(BM_StartProgram)->Arg(0)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixSpawn)->Arg(0)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
