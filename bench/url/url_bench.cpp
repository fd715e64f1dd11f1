// URL parsing throughput: the public conformance inputs, and 100 000 generated addresses of the
// kind live playlists and configurations hold. items_per_second is URLs per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

// Only object entries that carry an href are kept; any other entry is skipped.
std::vector<std::string> conformance_hrefs() {
  std::ifstream file(LUMTRA_TESTDATA "/url/urltestdata.json");
  std::vector<std::string> hrefs;
  for (const auto& test : nlohmann::json::parse(file)) {
    if (test.is_object() && test.contains("href")) hrefs.push_back(test["href"]);
  }
  return hrefs;
}

std::vector<std::string> stream_addresses(size_t count) {
  // A fixed seed gives the same 100 000 addresses on every run, so results from different runs
  // measure the same inputs.
  std::mt19937 random(20261217);
  // pick(n) draws uniformly from 0 to n - 1.
  auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const char* hosts[] = {"cdn.example-tv.com", "live.example.org", "Stream01.Example.NET",
                         "hls.example.cn"};
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(pick(5000));
    // Six address shapes, each chosen with equal chance: an IPv4 host with a port, https with a
    // query, rtmp, a bracketed IPv6 host, an explicit port 80 with a dot-dot segment and a
    // fragment, and a bare https path.
    switch (pick(6)) {
      case 0:
        out.push_back("http://192.168." + std::to_string(pick(256)) + "." +
                      std::to_string(pick(256)) + ":8080/live/ch" + n + ".m3u8");
        break;
      case 1:
        out.push_back(std::string("https://") + hosts[pick(4)] + "/hls/channel_" + n +
                      "/index.m3u8?token=a1b2c3d4e5f6&expires=1766000000");
        break;
      case 2:
        out.push_back(std::string("rtmp://") + hosts[pick(4)] + "/app/stream" + n);
        break;
      case 3:
        out.push_back("http://[2001:db8::" + std::to_string(pick(9999)) + "]:8000/play/" + n +
                      ".ts");
        break;
      case 4:
        out.push_back(std::string("http://") + hosts[pick(4)] + ":80/tv/" + n +
                      "/../playlist.m3u8#live");
        break;
      default:
        out.push_back(std::string("https://") + hosts[pick(4)] + "/" + n + ".flv");
        break;
    }
  }
  return out;
}

void parse_all(benchmark::State& state, const std::vector<std::string>& inputs) {
  // Failures add up across all iterations. The counter below divides them by the number of
  // iterations, giving the number of inputs that fail in one pass.
  size_t failures = 0;
  for (auto _ : state) {
    for (const auto& input : inputs) {
      auto url = lumtra::url::parse(input);
      failures += !url;
      benchmark::DoNotOptimize(url);
    }
  }
  // One item is one URL, so each iteration counts inputs.size() items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
  state.counters["failures_per_pass"] =
      static_cast<double>(failures) / static_cast<double>(state.iterations());
}

void BM_ParseConformanceHrefs(benchmark::State& state) {
  // The static is filled on the first call, before the timed loop starts, so reading the file and
  // parsing its JSON are never timed.
  static const auto hrefs = conformance_hrefs();
  parse_all(state, hrefs);
}
BENCHMARK(BM_ParseConformanceHrefs)->Unit(benchmark::kMillisecond);

void BM_ParseStreamAddresses(benchmark::State& state) {
  static const auto addresses = stream_addresses(100000);
  parse_all(state, addresses);
}
BENCHMARK(BM_ParseStreamAddresses)->Unit(benchmark::kMillisecond);

void BM_ResolveRelativeAgainstBase(benchmark::State& state) {
  // Parsed once; the loop dereferences it, so this base has to parse.
  static const auto base = lumtra::url::parse("http://example.com/cfg/lists/main.json");
  // The values cover a dot segment, a dot-dot segment, an absolute path and a path with a space.
  const std::string values[] = {"./api.php", "../live/a.txt", "/spider.jar", "./x y.js"};
  for (auto _ : state) {
    for (const auto& value : values) benchmark::DoNotOptimize(lumtra::url::parse(value, &*base));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::size(values)));
}
BENCHMARK(BM_ResolveRelativeAgainstBase);

}  // namespace
