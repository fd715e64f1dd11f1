/*
 * Reads typed values from a command's JSON argument object and turns each absent or wrongly typed
 * key into one rejection text naming the command and the key. find is the single lookup: an
 * argument value that is not an object behaves as if every key were absent, so required readers
 * report the key missing and optional readers answer nullopt. Optional readers treat JSON null
 * exactly like absence.
 */
#include "commands/arguments.hpp"

#include "config/read.hpp"

namespace lumtra::commands {

namespace {

using nlohmann::json;

// The value is described by config::describe_value, e.g. "invalid type: <description>, expected a
// string".
std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + config::describe_value(value) + ", expected " + std::string(expected);
}

}  // namespace

const json* Arguments::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

// E.g. command "save", key "path", reason "x" gives "invalid args `path` for command `save`: x".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string unreadable_reason(const lumtra::json::Error& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " +
         std::to_string(error.column);
}

std::string Arguments::reject(std::string_view key, std::string_view reason) const {
  return invalid_args(command_, key, reason);
}

std::string Arguments::missing(std::string_view key) const {
  // The key appears twice in the text: in the invalid-args prefix and again in the reason.
  return reject(key, "command " + command_ + " missing required key " + std::string(key));
}

Read<std::string> Arguments::text(std::string_view key) const {
  const json* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_string()) return std::unexpected(reject(key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

Read<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(reject(key, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

Read<std::optional<std::uint16_t>> Arguments::optional_u16(std::string_view key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  // 70000 fails here and below, reaching the "invalid value" error; -1 is a signed integer below 0
  // and ends there too; 1.5, a string or true reach the "invalid type" error instead.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= 65535) {
    return static_cast<std::uint16_t>(value->get<std::uint64_t>());
  }
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    std::int64_t n = value->get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
  }
  if (value->is_number_integer()) {
    return std::unexpected(
        reject(key, "invalid value: " + config::describe_value(*value) + ", expected u16"));
  }
  return std::unexpected(reject(key, invalid_type(*value, "u16")));
}

Read<std::optional<bool>> Arguments::optional_bool(std::string_view key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(reject(key, invalid_type(*value, "a boolean")));
  return value->get<bool>();
}

// The pointer points into object_ and stays valid only while this Arguments and its object live.
Read<const json*> Arguments::sequence(std::string_view key) const {
  const json* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_array()) return std::unexpected(reject(key, invalid_type(*value, "a sequence")));
  return value;
}

// The first non-string element rejects the whole list; an empty array gives an empty vector.
Read<std::vector<std::string>> Arguments::text_list(std::string_view key) const {
  auto array = sequence(key);
  if (!array) return std::unexpected(array.error());
  std::vector<std::string> texts;
  texts.reserve((*array)->size());
  for (const json& element : **array) {
    if (!element.is_string()) {
      return std::unexpected(reject(key, invalid_type(element, "a string")));
    }
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace lumtra::commands
