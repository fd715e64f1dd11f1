// The query-string reader and the Base64 decoder on any bytes. Accepted keys and values are UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/query/base64.hpp"
#include "platform/query/query.hpp"

namespace query = lumtra::query;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto pairs = query::read_query(text)) {
    for (const auto& [key, value] : *pairs) {
      if (!query::is_utf8(key) || !query::is_utf8(value)) std::abort();
    }
  }
  if (auto bytes = query::decode_base64_url(text)) {
    if (bytes->size() * 4 > text.size() * 3) std::abort();
  }
  return 0;
}
