// One reader, two dialects (strict JSON and JSON5), over one value tree. The tree keeps object
// members in document order and keeps duplicate keys, so that callers can detect them, and it
// keeps where each value stood in the text, so that callers can report positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.hpp"

namespace lumtra::json {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// `integer` holds every whole number that fits a signed 64-bit integer; `unsigned_integer` only
// those above that range.
enum class Kind : uint8_t {
  null,
  boolean,
  integer,
  unsigned_integer,
  floating,
  string,
  array,
  object
};

class Value {
 public:
  // Defined below Member: building `data_` needs every alternative complete.
  Value();
  Value(std::nullptr_t);
  explicit Value(bool b);
  explicit Value(int64_t i);
  explicit Value(uint64_t u);
  explicit Value(double d);
  explicit Value(std::string s);
  explicit Value(Array a);
  explicit Value(Object o);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool as_bool() const { return std::get<bool>(data_); }
  int64_t as_int() const { return std::get<int64_t>(data_); }
  uint64_t as_uint() const { return std::get<uint64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& items() const { return std::get<Array>(data_); }
  const Object& members() const { return std::get<Object>(data_); }

  // Byte offsets into the text the value was read from: its first character and its last one
  // (the closing bracket of an array or object).
  size_t begin() const { return begin_; }
  size_t end() const { return end_; }
  void set_span(size_t begin, size_t end) {
    begin_ = begin;
    end_ = end;
  }

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object> data_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

struct Member {
  std::string key;
  Value value;
  size_t key_end = 0;  // offset of the key's last character
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(int64_t i) : data_(i) {}
inline Value::Value(uint64_t u) : data_(u) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}

struct Error {
  std::string message;
  size_t line = 0;    // from 1
  size_t column = 0;  // from 1; 0 when the text ended on an empty line
};

// How the JSON5 dialect classes numbers. `lenient` reads every JSON5 number (the standard).
// `config` is the configuration reader's rule: a decimal integer outside the signed 64-bit
// range, a signed hexadecimal number, a hexadecimal number above 0xFFFFFFFF or a finite literal
// too large for a double fails the whole read.
enum class Json5Numbers { lenient, config };

// Strict JSON: a whole number without fraction and exponent is an integer when it fits (up to
// 2^64-1 unsigned, down to -2^63 signed); every other number, and -0, is floating. A literal
// beyond double range reads as an infinite floating number.
std::expected<Value, Error> parse_json(std::string_view text);

// How a string's lone surrogate escape (a \uD800-\uDFFF escape that is no half of a pair) reads:
// `reject` fails the read; `replace` reads it as U+FFFD. A script's strings may hold lone
// surrogates, and its JSON.stringify writes each as such an escape.
enum class LoneSurrogates { reject, replace };

// Nesting deeper than this is refused rather than risking the stack on hostile input: every
// value read stays shallow enough to copy, write and destroy by recursion.
constexpr int kMaxDepth = 128;

struct TreeError {
  Error error;
  bool too_deep = false;  // nesting deeper than kMaxDepth
  std::string member;     // the outermost object's member in whose value reading stopped, or ""
};

// Strict JSON as nlohmann::json, as nlohmann::json::parse reads it (numbers classed alike, a
// duplicate key keeping its last value), but nesting at most kMaxDepth deep.
std::expected<nlohmann::json, TreeError> parse_json_tree(
    std::string_view text, LoneSurrogates lone_surrogates = LoneSurrogates::reject);

// JSON5: a decimal integer token is a signed 64-bit integer, a hexadecimal token an unsigned
// 32-bit integer, everything else floating (in `lenient` mode tokens out of those ranges fall
// back to the nearest wider class).
std::expected<Value, Error> parse_json5(std::string_view text,
                                        Json5Numbers numbers = Json5Numbers::lenient);

// Line and column (both from 1) of a byte offset; an offset at the end of the text gives the
// column of the last character.
struct Position {
  size_t line = 1;
  size_t column = 0;
};
Position position_of(std::string_view text, size_t offset);

// Error("message", line: L, column: C), the message quoted with backslash escapes.
std::string debug_form(const Error& error);

// Length of the well-formed UTF-8 sequence at `offset` (1 for an ASCII byte), or 0 when the bytes
// there are not one.
size_t utf8_sequence_length(std::string_view text, size_t offset);

// A text in double quotes with backslash escapes for quotes, backslashes and control
// characters.
std::string debug_quote(std::string_view text);

// A floating number as the reader words it: shortest round-trip digits, never an exponent,
// always with a decimal point ("1.0", "0.5", "1e21" as "1000000000000000000000.0"); "NaN",
// "inf", "-inf".
std::string float_text(double d);

// The reader's wording of a value in type errors: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

// The same value as nlohmann::json. A duplicate key keeps its last value.
nlohmann::json to_nlohmann(const Value& v);

}  // namespace lumtra::json
