#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/json/json.hpp"

namespace lumtra::json {

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_form(const Error& error) {
  return "Error(" + debug_quote(error.message) + ", line: " + std::to_string(error.line) +
         ", column: " + std::to_string(error.column) + ")";
}

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out(buf, end);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      return "integer `" + std::to_string(v.as_int()) + "`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::floating:
      return "floating point `" + float_text(v.as_double()) + "`";
    case Kind::string:
      return "string " + debug_quote(v.as_string());
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "";
}

nlohmann::json to_nlohmann(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return v.as_bool();
    case Kind::integer:
      return v.as_int();
    case Kind::unsigned_integer:
      return v.as_uint();
    case Kind::floating:
      return v.as_double();
    case Kind::string:
      return v.as_string();
    case Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(v.items().size());
      for (const Value& item : v.items()) items.push_back(to_nlohmann(item));
      return out;
    }
    case Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (const Member& m : v.members()) members.insert_or_assign(m.key, to_nlohmann(m.value));
      return out;
    }
  }
  return nullptr;
}

}  // namespace lumtra::json
