// The JSON and JSON5 readers on any bytes. What they accept converts to nlohmann::json, is
// written out, and reads back with the JSON reader as the same value; what they refuse words its
// error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/json/json.hpp"

namespace json = lumtra::json;

namespace {

// Written JSON has no form for NaN and the infinities.
bool all_finite(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (!value.is_structured()) return true;
  for (const auto& element : value) {
    if (!all_finite(element)) return false;
  }
  return true;
}

void expect_written_reads_back(const json::Value& value) {
  const nlohmann::json converted = json::to_nlohmann(value);
  const std::string written = converted.dump();
  if (!all_finite(converted)) return;
  auto again = json::parse_json(written);
  if (!again || json::to_nlohmann(*again) != converted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto read : {json::parse_json(text), json::parse_json5(text),
                    json::parse_json5(text, json::Json5Numbers::config)}) {
    if (read) {
      json::describe(*read);
      expect_written_reads_back(*read);
    } else {
      json::debug_form(read.error());
    }
  }
  return 0;
}
