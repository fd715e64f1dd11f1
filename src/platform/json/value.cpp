/*
 * Helpers that word values for messages and convert trees. They check UTF-8 sequences, quote text
 * for debug output and format doubles, and describe(Token) words each kind of value.
 * describe(Value) copies a value's scalar into a Token, so both forms share one wording.
 * to_nlohmann rebuilds a Value tree as nlohmann::json by recursing through arrays and objects.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"

namespace lumtra::json {

// Returns the byte length of the well-formed UTF-8 sequence starting at offset, or 0 when it is
// malformed or cut off by the end of text; offset must lie inside text.
size_t utf8_sequence_length(std::string_view text, size_t offset) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(offset);
  // 0 marks a byte that cannot start a sequence: a continuation byte, C0, C1, or F5 and above.
  size_t n = b0 < 0x80                    ? 1
             : (b0 >= 0xC2 && b0 <= 0xDF) ? 2
             : (b0 >= 0xE0 && b0 <= 0xEF) ? 3
             : (b0 >= 0xF0 && b0 <= 0xF4) ? 4
                                          : 0;
  if (n == 0 || offset + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(offset + k) & 0xC0) != 0x80) return 0;
  }
  // Limits on the second byte reject overlong three- and four-byte forms, UTF-16 surrogates and
  // code points above U+10FFFF; for example E0 80 80 and ED A0 80 both return 0.
  if (n >= 3) {
    unsigned char b1 = byte(offset + 1);
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 >= 0x90)) {
      return 0;
    }
  }
  return n;
}

// Escapes quotes, backslashes and control bytes so the text prints on one line. Bytes 0x80 and up
// pass through unchanged, so multi-byte UTF-8 stays intact.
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
  // Fixed notation never uses an exponent, and the 400-byte buffer holds the longest fixed form of
  // any finite double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out(buf, end);
  // Whole numbers keep a fractional part so they still read as floating point, e.g. 3 prints as
  // "3.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return t.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      return "integer `" + std::to_string(t.integer) + "`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(t.unsigned_integer) + "`";
    case Kind::floating:
      return "floating point `" + float_text(t.floating) + "`";
    case Kind::string:
      return "string " + debug_quote(t.string);
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "";
}

std::string describe(const Value& v) {
  // Arrays, objects and null are worded by kind alone, so only scalars need their field copied.
  Token t{.kind = v.kind()};
  switch (v.kind()) {
    case Kind::boolean:
      t.boolean = v.as_bool();
      break;
    case Kind::integer:
      t.integer = v.as_int();
      break;
    case Kind::unsigned_integer:
      t.unsigned_integer = v.as_uint();
      break;
    case Kind::floating:
      t.floating = v.as_double();
      break;
    case Kind::string:
      t.string = v.as_string();
      break;
    default:
      break;
  }
  return describe(t);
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
      // With insert_or_assign, a later member with a repeated key replaces the earlier one.
      for (const Member& m : v.members()) members.insert_or_assign(m.key, to_nlohmann(m.value));
      return out;
    }
  }
  return nullptr;
}

}  // namespace lumtra::json
