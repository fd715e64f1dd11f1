// Reading the configuration records from a parsed value. The same rules hold for the three
// sources a value comes from; the few differences (which numbers are integers, how a live
// source's `type` converts, extra array elements) are chosen by the source.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.hpp"
#include "platform/expected.hpp"
#include "platform/json/json.hpp"

namespace lumtra::config {

enum class ReadingSource {
  json5_text,  // the first pass of parse_source
  json_text,   // the second pass of parse_source
  json_value,  // command arguments
};

// A failed read: the message and the offset in the text where reading stopped.
struct ReadFailure {
  std::string message;
  size_t offset = 0;
};

// Over the text itself, read front to back without a value tree (`source` one of the two text
// sources; JSON5 numbers by the configuration rule). A failure is the first problem met, of the
// syntax or of the records; the offset is where reading stopped.
std::expected<Source, ReadFailure> read_source_text(std::string_view text, ReadingSource source);

// Over a value read from JSON5 or JSON text (`source` one of the two text sources).
std::expected<Source, ReadFailure> read_source_at(const json::Value& v, ReadingSource source);
std::expected<Source, std::string> read_source(const json::Value& v, ReadingSource source);
std::expected<Vod, std::string> read_vod(const json::Value& v, ReadingSource source);
std::expected<Live, std::string> read_live(const json::Value& v, ReadingSource source);
std::expected<Channel, std::string> read_channel(const json::Value& v, ReadingSource source);
std::expected<Parse, std::string> read_parse(const json::Value& v, ReadingSource source);
std::expected<Rule, std::string> read_rule(const json::Value& v, ReadingSource source);
std::expected<Ijk, std::string> read_ijk(const json::Value& v, ReadingSource source);
std::expected<Opt, std::string> read_opt(const json::Value& v, ReadingSource source);

// Over a JSON value (command arguments).
std::expected<Source, std::string> read_source(const nlohmann::json& v);
std::expected<Vod, std::string> read_vod(const nlohmann::json& v);
std::expected<Live, std::string> read_live(const nlohmann::json& v);
std::expected<Channel, std::string> read_channel(const nlohmann::json& v);
std::expected<Parse, std::string> read_parse(const nlohmann::json& v);
std::expected<Rule, std::string> read_rule(const nlohmann::json& v);
std::expected<Ijk, std::string> read_ijk(const nlohmann::json& v);
std::expected<Opt, std::string> read_opt(const nlohmann::json& v);

// The `items` of a check command: an array read element by element; the first failing element's
// message is the failure.
std::expected<std::vector<Vod>, std::string> read_vods(const nlohmann::json& items);
std::expected<std::vector<Live>, std::string> read_lives(const nlohmann::json& items);
std::expected<std::vector<Parse>, std::string> read_parses(const nlohmann::json& items);

// The number rules: StringOrInt, NumericOrNull and the plain integer rule (a live source's
// `type`, null already taken as none by the field).
std::expected<int32_t, std::string> read_string_or_int(const json::Value& v);
std::expected<int32_t, std::string> read_string_or_int(const nlohmann::json& v);
std::expected<std::optional<int32_t>, std::string> read_numeric_or_null(const json::Value& v);
std::expected<std::optional<int32_t>, std::string> read_numeric_or_null(const nlohmann::json& v);
std::expected<int32_t, std::string> read_plain_integer(const json::Value& v, ReadingSource source);
std::expected<int32_t, std::string> read_plain_integer(const nlohmann::json& v);

// The reader's wording of a value: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const nlohmann::json& v);

}  // namespace lumtra::config
