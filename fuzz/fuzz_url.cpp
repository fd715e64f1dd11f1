// The URL parser with and without a base, and join_url. Input: the base on the first line, the
// input after it (no line feed: the whole input, no base). A parsed URL must parse again from its
// own serialisation to the same serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/rebase.hpp"
#include "platform/url/url.hpp"

namespace url = lumtra::url;

namespace {

void expect_stable(const url::Url& parsed) {
  auto again = url::parse(parsed.href());
  if (!again || again->href() != parsed.href()) std::abort();
  (void)parsed.origin();
  (void)parsed.host();
  (void)parsed.port_or_default();
  (void)parsed.search();
  (void)parsed.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) {
    if (auto parsed = url::parse(text)) expect_stable(*parsed);
    return 0;
  }
  const std::string_view base_text = text.substr(0, line_end);
  const std::string_view input = text.substr(line_end + 1);
  if (auto parsed = url::parse(input)) expect_stable(*parsed);
  if (auto base = url::parse(base_text)) {
    expect_stable(*base);
    if (auto parsed = url::parse(input, &*base)) expect_stable(*parsed);
  }
  (void)lumtra::config::join_url(base_text, input);
  return 0;
}
