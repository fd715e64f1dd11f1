// What replacing a file costs (the write beside it, the flush to disk, the rename) against
// cutting it and writing in place, which loses the old content when a write fails. Sizes of a
// small configuration, a large one and a large playlist.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/replace_file.hpp"

namespace {

std::string bench_file() {
  return (std::filesystem::temp_directory_path() / ("bench_files_" + std::to_string(::getpid())))
      .string();
}

void BM_ReplaceFile(benchmark::State& state) {
  const std::string file = bench_file();
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    if (!lumtra::files::replace_file(file, bytes)) state.SkipWithError("replace failed");
  }
  ::unlink(file.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_WriteInPlace(benchmark::State& state) {
  const std::string file = bench_file();
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  ::unlink(file.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_ReplaceFile)->Arg(4 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInPlace)
    ->Arg(4 << 10)
    ->Arg(1 << 20)
    ->Arg(32 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
