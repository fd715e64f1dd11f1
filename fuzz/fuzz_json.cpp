// The JSON and JSON5 readers on any bytes. What they accept must convert to nlohmann::json and
// be written out again; what they refuse must word its error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json/json.hpp"

namespace json = lumtra::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto read : {json::parse_json(text), json::parse_json5(text),
                    json::parse_json5(text, json::Json5Numbers::config)}) {
    if (read) {
      json::describe(*read);
      json::to_nlohmann(*read).dump();
    } else {
      json::debug_form(read.error());
    }
  }
  return 0;
}
