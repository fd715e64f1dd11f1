// Reading a command's named arguments from its JSON object. Every failure is already the whole
// rejection text: "invalid args `{key}` for command `{name}`: {reason}".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "platform/json/json.hpp"

namespace lumtra::commands {

template <typename T>
using Read = std::expected<T, std::string>;

// The rejection of an argument that cannot be read:
// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

// Why a JSON text could not be read, as the reader words it with the place it stopped at.
std::string unreadable_reason(const lumtra::json::Error& error);

class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& object)
      : command_(command), object_(object) {}

  Read<std::string> text(std::string_view key) const;
  Read<std::optional<std::string>> optional_text(std::string_view key) const;
  Read<std::optional<std::uint16_t>> optional_u16(std::string_view key) const;
  Read<std::optional<bool>> optional_bool(std::string_view key) const;
  Read<std::vector<std::string>> text_list(std::string_view key) const;

  // `read_records` turns the whole array into records, failing with the record reader's message.
  template <typename ReadRecords>
  auto record_list(std::string_view key, ReadRecords read_records) const
      -> Read<typename decltype(read_records(std::declval<const nlohmann::json&>()))::value_type> {
    auto array = sequence(key);
    if (!array) return std::unexpected(array.error());
    auto records = read_records(**array);
    if (!records) return std::unexpected(reject(key, records.error()));
    return std::move(*records);
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  Read<const nlohmann::json*> sequence(std::string_view key) const;
  std::string reject(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;

  std::string command_;
  const nlohmann::json& object_;
};

}  // namespace lumtra::commands
