// Costs of reading and checking addresses, on loopback only: body decoding throughput (bytes per
// second), a memoised and a fresh host probe, a full HTTP check and a 1 MiB fetch (calls per
// second). Network cases run a bounded number of iterations.
#include <benchmark/benchmark.h>

#include <string>

#include "checks/fetch.hpp"
#include "checks/http_check.hpp"
#include "checks/probe.hpp"
#include "platform/encoding/decode.hpp"
#include "support/loopback.hpp"

namespace {

using namespace lumtra;

// Whole units are appended until the size reaches at least bytes, so the result can run past bytes
// by less than one unit. For example, a 7-byte unit with bytes = 16 gives 21 bytes. The unit must
// not be empty, or the loop never ends.
std::string repeat(std::string_view unit, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

constexpr size_t kMiB = 1 << 20;

// Throughput counts the input body size on each iteration, not the size of the decoded text, so
// all four decode cases report input bytes per second.
void decode_case(benchmark::State& state, const std::string& body,
                 std::optional<std::string_view> content_type) {
  for (auto _ : state) benchmark::DoNotOptimize(encoding::decode_body(body, content_type));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_DecodeUtf8Unchanged(benchmark::State& state) {
  decode_case(state, repeat("#EXTINF:-1,频道 channel\nhttp://example.test/a.m3u8\n", kMiB),
              "text/plain; charset=utf-8");
}
void BM_DecodeUtf8Repaired(benchmark::State& state) {
  decode_case(state, repeat("频道 channel\xFF\n", kMiB), "text/plain");
}
void BM_DecodeGbk(benchmark::State& state) {
  decode_case(state, repeat("\xD6\xD0\xCE\xC4 channel\n", kMiB), "text/plain; charset=gbk");
}
void BM_DecodeUtf16Le(benchmark::State& state) {
  // The two-byte prefix plus four-byte units keeps the body at an even length.
  decode_case(state, "\xFF\xFE" + repeat(std::string("\x2D\x4E\x41\x00", 4), kMiB), std::nullopt);
}
BENCHMARK(BM_DecodeUtf8Unchanged);
BENCHMARK(BM_DecodeUtf8Repaired);
BENCHMARK(BM_DecodeGbk);
BENCHMARK(BM_DecodeUtf16Le);

void BM_ProbeMemoised(benchmark::State& state) {
  test::TcpPort port;
  port.listen();
  const std::string url = port.url("/memo");
  // This first call, made before timing starts, fills the memo, so every timed call finds this
  // address already probed.
  checks::check_host(url);
  for (auto _ : state) benchmark::DoNotOptimize(checks::check_host(url));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeMemoised);

void BM_ProbeFresh(benchmark::State& state) {
  test::TcpPort port;
  port.listen(4096);  // room in the backlog for every probe
  int i = 0;
  for (auto _ : state) {
    // Each iteration gets its own query text, so no probe is answered from the memo and each one
    // opens a new connection.
    const auto probed = checks::check_host(port.url("/fresh?" + std::to_string(i++)));
    if (!probed) state.SkipWithError(("probe failed: " + probed.error()).c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
// A fixed count caps the connections at 2000, which stays under the 4096 backlog given to listen.
BENCHMARK(BM_ProbeFresh)->Iterations(2000);

void BM_CheckUrl(benchmark::State& state) {
  test::HttpFixture<> fixture;
  fixture.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("fine", "text/plain");
  });
  fixture.start();
  const std::string url = fixture.url("/ok");
  for (auto _ : state) {
    if (checks::check_url(url) != true) state.SkipWithError("check failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckUrl)->Iterations(1000);

void BM_ReadContent1MiB(benchmark::State& state) {
  test::HttpFixture<> fixture;
  const std::string body = repeat("#EXTINF:-1,频道\nhttp://example.test/a.m3u8\n", kMiB);
  fixture.server().Get("/big", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "text/plain; charset=utf-8");
  });
  fixture.start();
  const std::string url = fixture.url("/big");
  for (auto _ : state) {
    if (!checks::read_content(url)) state.SkipWithError("fetch failed");
  }
  // Each read_content call counts the full 1 MiB body, so throughput here is fetched bytes per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadContent1MiB)->Iterations(200);

}  // namespace
