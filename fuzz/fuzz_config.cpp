// Configuration text end to end: the text parser, writing, rebasing, and the record readers over
// command arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "config/parse_source.hpp"
#include "config/read.hpp"
#include "config/rebase.hpp"
#include "config/write.hpp"

namespace config = lumtra::config;
using nlohmann::json;

namespace {

// The written Source reads back the same from its JSON value (command arguments) and from its
// JSON text (a configuration file that was saved).
void expect_round_trip(const config::Source& source) {
  const json written = config::write_source(source);
  auto again = config::read_source(written);
  if (!again || config::write_source(*again) != written) std::abort();
  auto from_text = config::parse_source(written.dump());
  if (!from_text || config::write_source(*from_text) != written) std::abort();
}

// The readers a check command uses on its `items`, and the whole-Source reader, on any JSON.
void read_arguments(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return;
  if (auto source = config::read_source(value)) expect_round_trip(*source);
  (void)config::read_vods(value);
  (void)config::read_lives(value);
  (void)config::read_parses(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto source = config::parse_source(std::string(text))) {
    expect_round_trip(*source);
    config::resolve_source_urls(*source, "http://127.0.0.1:8/dir/lumtra.json");
    expect_round_trip(*source);
    config::resolve_source_urls(*source, "file:///srv/lists/lumtra.json");
    expect_round_trip(*source);
  }
  read_arguments(text);
  return 0;
}
