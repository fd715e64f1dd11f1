// url_conformance FILE: runs every case of a URL test file against the parser and prints the
// cases that disagree, then "N passed, N failed". Two layouts are understood: parsing cases
// ({input, base, failure | href, protocol, ...}) and host-to-ASCII cases ({input, output}).
#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

using lumtra::url::Url;
using nlohmann::json;

// Hosts whose mapping changed in Unicode 15.1's IDNA data; the system ICU (72) still carries
// 15.0's, so it rejects or maps them the old way. Matched by exact input.
constexpr std::string_view kIcuDataExclusions[] = {
    "look\u180Eout.net",  // U+180E became ignored
    "look\u206Bout.net",  // U+206B became ignored
    "\u04C0.com",         // U+04C0 became mapped to U+04CF
    "\U0002F868.com",     // U+2F868 became mapped to U+36FC
    "\u2183.com",         // U+2183 became mapped to U+2184
    "\u1E9E.com",         // U+1E9E maps to U+00DF instead of "ss"
    "\u1E9E.foo.com",     // likewise
};

bool is_excluded(const std::string& input) {
  return std::ranges::find(kIcuDataExclusions, input) != std::end(kIcuDataExclusions);
}

struct Tally {
  int passed = 0;
  int failed = 0;
  int skipped = 0;
};

std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }

// Returns the first component that differs, or "" when the case passes.
std::string check_parse_case(const json& test) {
  const std::string input = test.at("input");
  const bool expect_failure = test.value("failure", false);
  std::optional<Url> base;
  if (test.contains("base") && test["base"].is_string()) {
    auto parsed = lumtra::url::parse(test["base"].get<std::string>());
    if (!parsed) return expect_failure ? "" : "base failed to parse: " + parsed.error();
    base = std::move(*parsed);
  }
  auto url = lumtra::url::parse(input, base ? &*base : nullptr);
  if (expect_failure) return url ? "expected failure, got " + std::string(url->href()) : "";
  if (!url) return "unexpected failure: " + url.error();
  const std::pair<const char*, std::string> actual[] = {
      {"href", std::string(url->href())},
      {"protocol", url->protocol()},
      {"username", std::string(url->username())},
      {"password", std::string(url->password())},
      {"host", url->host()},
      {"hostname", std::string(url->hostname())},
      {"port", port_text(*url)},
      {"pathname", std::string(url->pathname())},
      {"search", url->search()},
      {"hash", url->hash()},
      {"origin", url->origin()},
  };
  for (const auto& [field, value] : actual) {
    if (test.contains(field) && test[field] != value) {
      return std::string(field) + ": expected " + test[field].dump() + ", got " +
             json(value).dump();
    }
  }
  return "";
}

std::string check_host_case(const json& test) {
  const std::string input = test.at("input");
  auto url = lumtra::url::parse("https://" + input + "/x");
  if (test["output"].is_null()) return url ? "expected failure, got " + url->host() : "";
  if (!url) return "unexpected failure: " + url.error();
  if (url->hostname() != test["output"].get<std::string>() || url->pathname() != "/x") {
    return "expected host " + test["output"].dump() + ", got " + json(url->href()).dump();
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_conformance FILE\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  json cases;
  try {
    cases = json::parse(file);
  } catch (const json::exception& e) {
    std::cerr << "cannot read " << argv[1] << ": " << e.what() << "\n";
    return 2;
  }
  Tally tally;
  for (const json& test : cases) {
    if (!test.is_object() || !test.contains("input")) continue;  // comments
    if (is_excluded(test.at("input"))) {
      ++tally.skipped;
      std::cout << "SKIP " << json(test.at("input")).dump() << ": ICU's IDNA data predates it\n";
      continue;
    }
    std::string problem;
    try {
      problem = test.contains("output") ? check_host_case(test) : check_parse_case(test);
    } catch (const json::exception& e) {
      problem = std::string("malformed case: ") + e.what();
    }
    if (problem.empty()) {
      ++tally.passed;
    } else {
      ++tally.failed;
      std::cout << "FAIL " << json(test.at("input")).dump();
      if (test.contains("base") && test["base"].is_string()) std::cout << " base " << test["base"];
      std::cout << ": " << problem << "\n";
    }
  }
  if (tally.skipped) std::cout << tally.skipped << " excluded\n";
  std::cout << tally.passed << " passed, " << tally.failed << " failed\n";
  return tally.failed == 0 ? 0 : 1;
}
