// Runs a folder of JSON5 parse cases: files ending in .json must read in both dialects, .json5
// in the JSON5 dialect, .js and .txt must fail the JSON5 dialect. Other files are not cases.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/json/json.hpp"

namespace fs = std::filesystem;
using lumtra::json::parse_json;
using lumtra::json::parse_json5;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Empty when the case holds, else why it does not.
std::string check_case(const fs::path& path) {
  std::string ext = path.extension().string();
  std::string text = read_file(path);
  auto json5 = parse_json5(text);
  if (ext == ".json" || ext == ".json5") {
    if (!json5) return "JSON5 rejected it: " + debug_form(json5.error());
    if (ext == ".json") {
      auto json = parse_json(text);
      if (!json) return "JSON rejected it: " + debug_form(json.error());
    }
    return "";
  }
  return json5 ? "JSON5 accepted it" : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: json5_conformance DIR\n";
    return 2;
  }
  std::vector<fs::path> cases;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(argv[1], ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string ext = it->path().extension().string();
    if (it->is_regular_file() &&
        (ext == ".json" || ext == ".json5" || ext == ".js" || ext == ".txt")) {
      cases.push_back(it->path());
    }
  }
  if (ec) {
    // An unreadable folder counts as one failed case, so the summary line never reads as a pass.
    std::cout << "FAIL " << argv[1] << ": " << ec.message() << "\n0 passed, 1 failed\n";
    return 1;
  }
  std::sort(cases.begin(), cases.end());
  size_t passed = 0, failed = 0;
  for (const fs::path& path : cases) {
    std::string problem = check_case(path);
    if (problem.empty()) {
      ++passed;
    } else {
      ++failed;
      std::cout << "FAIL " << path.string() << ": " << problem << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
