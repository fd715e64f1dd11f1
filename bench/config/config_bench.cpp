// Reading a large configuration: parse_source on its JSON5 path and on a text that only the JSON
// pass accepts (each time on a fresh copy of the text, as a caller that keeps its text passes
// it), beside nlohmann::json reading the same configuration as plain JSON, and the reader of the
// page's argument text reading it into the same tree. run.sh measures the whole command path on
// the same configuration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "config/parse_source.hpp"
#include "platform/json/json.hpp"

namespace {

std::string site(int i) {
  std::string n = std::to_string(i);
  std::string out = "    {\"key\": \"site_" + n + "\", \"name\": \"站点 " + n +
                    " | 影视\", \"type\": " + std::to_string(i % 4) + ", \"api\": \"csp_Site" + n +
                    "\", \"searchable\": 1, \"quickSearch\": " + (i % 2 ? "1" : "0") +
                    ", \"filterable\": \"1\"";
  if (i % 3 == 0) {
    out +=
        ", \"ext\": {\"site\": \"https://v" + n + ".example.com/api.php/provide/vod/\", " +
        "\"header\": {\"User-Agent\": \"okhttp/3.12.0\", \"Referer\": \"https://example.com/\"}, " +
        "\"timeout\": 15, \"ratio\": 1.5, \"tags\": [\"电影\", \"剧集\", \"综艺\"]}";
  } else if (i % 3 == 1) {
    out += ", \"ext\": \"./json/site" + n + ".json\", \"jar\": \"./jar/custom.jar;md5;abc\"";
  } else {
    out += ", \"playerType\": 2, \"categories\": [\"电影\", \"电视剧\", \"动漫\"], \"hide\": 0";
  }
  return out + "}";
}

std::string live(int i) {
  std::string n = std::to_string(i);
  std::string out = "    {\"name\": \"live " + n + "\", \"group\": \"group " +
                    std::to_string(i % 20) +
                    "\", \"type\": 0, \"url\": \"https://live.example.com/" + n +
                    ".m3u\", \"epg\": \"https://epg.example.com/?ch={name}\", \"channels\": [";
  for (int c = 0; c < 3; ++c) {
    if (c) out += ", ";
    out += "{\"name\": \"CCTV-" + std::to_string(c + 1) + "\", \"urls\": [\"http://10.0." +
           std::to_string(i % 250) + "." + std::to_string(c) + ":8080/live/" + n + ".m3u8\"]}";
  }
  return out + "]}";
}

// The configuration as plain JSON; with `comments` it also has '#' lines, as served configs do.
std::string configuration(bool comments, const std::string& extra_member) {
  std::string out;
  if (comments) out += "# generated configuration\n# second comment line\n";
  out +=
      "{\n  \"spider\": \"./jar/spider.jar;md5;0123456789abcdef\",\n  \"wallpaper\": "
      "\"https://example.com/wall.jpg\",\n  \"sites\": [\n";
  for (int i = 0; i < 20000; ++i) {
    if (i) out += ",\n";
    if (comments && i % 500 == 0) out += "# section " + std::to_string(i / 500) + "\n";
    out += site(i);
  }
  out += "\n  ],\n  \"lives\": [\n";
  for (int i = 0; i < 2000; ++i) {
    if (i) out += ",\n";
    out += live(i);
  }
  out +=
      "\n  ],\n  \"parses\": [{\"name\": \"json\", \"type\": 1, \"url\": "
      "\"https://parse.example.com/?url=\", \"ext\": {\"flag\": [\"qq\", \"iqiyi\"]}}],\n"
      "  \"flags\": [\"youku\", \"qq\", \"iqiyi\"],\n  \"ads\": [\"ads.example.com\"]" +
      extra_member + "\n}\n";
  return out;
}

const std::string& json5_path_text() {
  static const std::string text = configuration(true, "");
  return text;
}
// An integer beyond 64 bits at the very end: the JSON5 pass reads everything, then fails.
const std::string& json_only_text() {
  static const std::string text = configuration(true, ",\n  \"build\": 18446744073709551616");
  return text;
}
const std::string& plain_json_text() {
  static const std::string text = configuration(false, "");
  return text;
}

void ParseSourceJson5Path(benchmark::State& state) {
  const std::string& text = json5_path_text();
  for (auto _ : state) {
    auto source = lumtra::config::parse_source(text);
    if (!source) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseSourceJsonOnlyPath(benchmark::State& state) {
  const std::string& text = json_only_text();
  for (auto _ : state) {
    auto source = lumtra::config::parse_source(text);
    if (!source) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void NlohmannPlainJson(benchmark::State& state) {
  const std::string& text = plain_json_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same text as the page's argument text is read: a tree with the nesting bound.
void ArgumentTreePlainJson(benchmark::State& state) {
  const std::string& text = plain_json_text();
  for (auto _ : state) {
    auto value = lumtra::json::parse_json_tree(text, lumtra::json::LoneSurrogates::replace);
    if (!value) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(ParseSourceJson5Path)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ParseSourceJsonOnlyPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(NlohmannPlainJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ArgumentTreePlainJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// `bench_config --write-fixture FILE` writes the configuration with comment lines for the
// whole-process measurement (run.sh); otherwise the benchmarks run.
int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--write-fixture") {
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    const std::string& text = json5_path_text();
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
