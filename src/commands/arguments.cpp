#include "commands/arguments.hpp"

#include <charconv>
#include <cstdio>

#include "commands/diagnostics.hpp"

namespace lumtra::commands {

namespace {

using nlohmann::json;

// Plain decimal digits of the shortest round-trip form, never an exponent, always with a
// decimal point ("1000.0", "0.0001", "2.5").
std::string format_float(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  if (auto dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);
  // The value is 0.d1d2d3... × 10^(exponent + 1).
  int point = exponent + 1;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(-point, '0') + digits;
  } else if (point >= static_cast<int>(digits.size())) {
    out = digits + std::string(point - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, point) + "." + digits.substr(point);
  }
  return sign + out;
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quote_text(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

const json* Arguments::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string Arguments::reject(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(reason);
}

std::string Arguments::missing(std::string_view key) const {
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
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= 65535) {
    return static_cast<std::uint16_t>(value->get<std::uint64_t>());
  }
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    std::int64_t n = value->get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
  }
  if (value->is_number_integer()) {
    return std::unexpected(
        reject(key, "invalid value: " + describe_found(*value) + ", expected u16"));
  }
  return std::unexpected(reject(key, invalid_type(*value, "u16")));
}

Read<std::optional<bool>> Arguments::optional_bool(std::string_view key) const {
  const json* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(reject(key, invalid_type(*value, "a boolean")));
  return value->get<bool>();
}

Read<const json*> Arguments::sequence(std::string_view key) const {
  const json* value = find(key);
  if (!value) return std::unexpected(missing(key));
  if (!value->is_array()) return std::unexpected(reject(key, invalid_type(*value, "a sequence")));
  return value;
}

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
