/*
 * Reads the configuration records (Source, Vod, Live, Channel, Parse, Rule, Ijk, Opt) from three
 * kinds of input: a json::Value tree, an nlohmann::json value, or text pulled token by token
 * through a json::Reader, wrapped as Pulled. Overloads of kind_of, text_of, begin_of, end_of,
 * length_hint, for_each_item and for_each_member give the three kinds one set of accessors, so
 * each record reader is written once as a template. Each record lists its keys in a static array
 * of Field entries, and read_record sends an object to read_object, which matches keys by name, or
 * an array to read_array, which fills fields by position. ReadingSource selects the rules that
 * differ between JSON text, JSON5 text and a held value: extra array elements, float-to-integer
 * clamping and infinite numbers. Failures carry a message and an offset, and the functions
 * returning only a string drop the offset through message_only.
 */
#include "config/read.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/memory/huge_pages.hpp"

namespace lumtra::config {
namespace {

using json::Kind;

template <class T>
using Result = std::expected<T, ReadFailure>;

// Every failure names the offset it concerns. An nlohmann::json value has no text behind it, so
// failures found in one carry offset 0 (see begin_of and end_of).
std::unexpected<ReadFailure> failure(std::string message, size_t offset) {
  return std::unexpected(ReadFailure{std::move(message), offset});
}

// ---- Three kinds of value behind one set of accessors ----

// A value of a text read front to back: its token, the rest pulled from the reader when needed.
// Whatever a record leaves unread of it is read past before the next value.
struct Pulled {
  // Owned by read_source_text for the whole read; every Pulled of one text points at this same
  // reader, whose position moves as values are pulled.
  json::Reader* reader;
  // The value's first token: the whole of a scalar, or only the opening of an array or object,
  // whose contents the for_each overloads pull afterwards.
  json::Token token;
};

Kind kind_of(const json::Value& v) { return v.kind(); }
Kind kind_of(const Pulled& v) { return v.token.kind; }
// Maps the library's type onto Kind so the same rules run on held values. Anything not listed,
// null included, counts as null.
Kind kind_of(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean:
      return Kind::boolean;
    case T::number_integer:
      return Kind::integer;
    case T::number_unsigned:
      // An unsigned value that fits int64 counts as a plain integer, so i32_of and plain_integer
      // treat it like a signed one: 5 stored unsigned gives integer, while 9223372036854775808
      // gives unsigned_integer.
      return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? Kind::integer
                 : Kind::unsigned_integer;
    case T::number_float:
      return Kind::floating;
    case T::string:
      return Kind::string;
    case T::array:
      return Kind::array;
    case T::object:
      return Kind::object;
    default:
      return Kind::null;
  }
}

std::string_view text_of(const json::Value& v) { return v.as_string(); }
// Used only after kind_of has reported a string (text, string_or_int, numeric_or_null check
// first), so get_ref finds a string.
std::string_view text_of(const nlohmann::json& v) { return v.get_ref<const std::string&>(); }
std::string_view text_of(const Pulled& v) { return v.token.string; }

int64_t int_of(const json::Value& v) { return v.as_int(); }
// Reached only through i32_of after kind_of said integer, so an unsigned value here is known to
// fit int64.
int64_t int_of(const nlohmann::json& v) { return v.get<int64_t>(); }
int64_t int_of(const Pulled& v) { return v.token.integer; }

// Gives a value only for the integer kind within the signed 32-bit range: -5 gives -5, 2147483648
// gives none, and floats, strings and unsigned_integer values give none.
std::optional<int32_t> i32_of(const auto& v) {
  if (kind_of(v) != Kind::integer) return std::nullopt;
  int64_t i = int_of(v);
  if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(i);
}

// The short description used inside messages, such as "integer `5`" or "sequence".
std::string wording(const json::Value& v) { return json::describe(v); }
std::string wording(const nlohmann::json& v) { return describe_value(v); }
std::string wording(const Pulled& v) { return json::describe(v.token); }

size_t begin_of(const json::Value& v) { return v.begin(); }
size_t begin_of(const nlohmann::json&) { return 0; }
size_t begin_of(const Pulled& v) { return v.token.begin; }
// For an array or object, once it has been read to its end.
size_t end_of(const json::Value& v) { return v.end(); }
size_t end_of(const nlohmann::json&) { return 0; }
// The offset of the bracket the reader closed last, which is this value's own end only when read
// right after its contents have been iterated, as read_object and read_array do.
size_t end_of(const Pulled& v) { return v.reader->last_close(); }

// How many elements of `element_size` bytes to reserve room for: as many as an array holds; for a
// text, the count guessed ahead, but never more room than a few times the text still to read, so
// malformed text cannot ask for more memory than its size.
size_t length_hint(const json::Value& v, size_t) { return v.items().size(); }
size_t length_hint(const nlohmann::json& v, size_t) { return v.size(); }
// Example: the reader guesses 1000 items ahead, 100 bytes are left and elements are 32 bytes, so
// min(1000, 100 * 4 / 32) = 12 elements are reserved. An element bigger than four times the rest
// of the text gives 0.
size_t length_hint(const Pulled& v, size_t element_size) {
  constexpr size_t kRoomPerTextByte = 4;
  return std::min(v.reader->items_ahead(),
                  v.reader->bytes_left() * kRoomPerTextByte / element_size);
}

// Turns a reader error into a failure at the reader's own offset, keeping its message.
std::unexpected<ReadFailure> syntax_failure(json::ReadError error) {
  return failure(std::move(error.message), error.offset);
}

// Calls f(item) for each element of an array in order; stops at the first failure.
template <class F>
Result<void> for_each_item(const json::Value& v, F&& f) {
  for (const json::Value& item : v.items()) {
    if (auto r = f(item); !r) return r;
  }
  return {};
}
template <class F>
Result<void> for_each_item(const nlohmann::json& v, F&& f) {
  for (const nlohmann::json& item : v) {
    if (auto r = f(item); !r) return r;
  }
  return {};
}
template <class F>
Result<void> for_each_item(const Pulled& v, F&& f) {
  json::Reader& reader = *v.reader;
  // The array's own depth, taken before any element is pulled; close_to returns to it after each
  // element.
  const int depth = reader.depth();
  for (;;) {
    // An error, false at the closing bracket, or true with the next element ready to be read by
    // value().
    auto more = reader.next_item();
    if (!more) return syntax_failure(std::move(more.error()));
    if (!*more) return {};
    auto token = reader.value();
    if (!token) return syntax_failure(std::move(token.error()));
    if (auto r = f(Pulled{&reader, *token}); !r) return r;
    // Reads past whatever f left unread of the element (an unknown key's object, an extra
    // element), so next_item starts at the right place.
    if (auto past = reader.close_to(depth); !past) return syntax_failure(std::move(past.error()));
  }
}

// Calls f(key, value, key_end) for each member in order; stops at the first failure.
template <class F>
Result<void> for_each_member(const json::Value& v, F&& f) {
  for (const json::Member& m : v.members()) {
    if (auto r = f(std::string_view(m.key), m.value, m.key_end); !r) return r;
  }
  return {};
}
template <class F>
Result<void> for_each_member(const nlohmann::json& v, F&& f) {
  for (const auto& [key, value] : v.get_ref<const nlohmann::json::object_t&>()) {
    if (auto r = f(std::string_view(key), value, size_t{0}); !r) return r;
  }
  return {};
}
// The key is valid until the member's value has been read.
template <class F>
Result<void> for_each_member(const Pulled& v, F&& f) {
  json::Reader& reader = *v.reader;
  // The object's own depth, so close_to can read past each member's leftovers.
  const int depth = reader.depth();
  for (;;) {
    auto more = reader.next_member();
    if (!more) return syntax_failure(std::move(more.error()));
    if (!*more) return {};
    std::string_view key = reader.key();
    // Taken before value() moves the reader on; read_object uses it as the offset of a
    // duplicate-field failure.
    size_t key_end = reader.key_end();
    auto token = reader.value();
    if (!token) return syntax_failure(std::move(token.error()));
    if (auto r = f(key, Pulled{&reader, *token}, key_end); !r) return r;
    if (auto past = reader.close_to(depth); !past) return syntax_failure(std::move(past.error()));
  }
}

// ---- Number rules ----

// Decimal text: an optional sign and ASCII digits, within the signed 32-bit range. The first
// problem met from the left decides the message.
std::expected<int32_t, std::string> decimal_text(std::string_view s) {
  // Example: "" fails here, "+" and "12a" fail with "invalid digit", "-2147483648" gives the
  // minimum, "2147483648" fails as too large.
  if (s.empty()) return std::unexpected("cannot parse integer from empty string");
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    // A sign with no digits counts as an invalid digit, not as an empty string.
    if (s.size() == 1) return std::unexpected("invalid digit found in string");
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
    // The sign is applied to each digit, so a negative number grows downward and reaches
    // -2147483648 without first passing the positive limit.
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    // Checking after every digit keeps the value within the 32-bit range before the next multiply
    // by 10, so the 64-bit sum cannot overflow however long the text is.
    if (value > std::numeric_limits<int32_t>::max()) {
      return std::unexpected("number too large to fit in target type");
    }
    if (value < std::numeric_limits<int32_t>::min()) {
      return std::unexpected("number too small to fit in target type");
    }
  }
  return static_cast<int32_t>(value);
}

template <class N>
std::expected<int32_t, std::string> string_or_int(const N& v) {
  // Accepts a decimal string or an in-range integer: "42" and 42 give 42, while 3.0, null, true
  // and 3000000000 fall through to the untagged message.
  if (kind_of(v) == Kind::string) return decimal_text(text_of(v));
  if (auto i = i32_of(v)) return *i;
  return std::unexpected("data did not match any variant of untagged enum StringOrInt");
}

// Like string_or_int, except that an empty string or null gives none: "" and null give none, "7"
// gives 7, and true or 3000000000 fails.
template <class N>
std::expected<std::optional<int32_t>, std::string> numeric_or_null(const N& v) {
  if (kind_of(v) == Kind::string) {
    if (text_of(v).empty()) return std::nullopt;
    auto i = decimal_text(text_of(v));
    if (!i) return std::unexpected(i.error());
    return *i;
  }
  if (auto i = i32_of(v)) return *i;
  if (kind_of(v) == Kind::null) return std::nullopt;
  return std::unexpected("data did not match any variant of untagged enum NumericOrNull");
}

// NaN gives 0; the fraction is cut toward zero and the result saturates: 3.9 gives 3, -3.9 gives
// -3, 1e10 gives 2147483647 and -infinity gives -2147483648.
int32_t clamp_to_i32(double d) {
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (d >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(d);
}

// JSON5 text takes any number as a double, drops the fraction and clamps.
std::expected<int32_t, std::string> json5_plain_integer(const Pulled& v) {
  switch (v.token.kind) {
    case Kind::integer:
      return clamp_to_i32(static_cast<double>(v.token.integer));
    case Kind::unsigned_integer:
      return clamp_to_i32(static_cast<double>(v.token.unsigned_integer));
    case Kind::floating:
      return clamp_to_i32(v.token.floating);
    default:
      return std::unexpected("invalid type: " + wording(v) + ", expected i32");
  }
}
// The same JSON5 rule for a value already parsed into a json::Value tree.
std::expected<int32_t, std::string> json5_plain_integer(const json::Value& v) {
  switch (v.kind()) {
    case Kind::integer:
      return clamp_to_i32(static_cast<double>(v.as_int()));
    case Kind::unsigned_integer:
      return clamp_to_i32(static_cast<double>(v.as_uint()));
    case Kind::floating:
      return clamp_to_i32(v.as_double());
    default:
      return std::unexpected("invalid type: " + json::describe(v) + ", expected i32");
  }
}

// The strict rule used outside JSON5 text: an in-range integer is kept, 3000000000 fails as an
// "invalid value", and 1.5 or a string fails as an "invalid type".
template <class N>
std::expected<int32_t, std::string> plain_integer(const N& v) {
  if (auto i = i32_of(v)) return *i;
  Kind k = kind_of(v);
  if (k == Kind::integer || k == Kind::unsigned_integer) {
    // "integer `n`" becomes "invalid value: integer `n`".
    return std::unexpected("invalid value: " + wording(v) + ", expected i32");
  }
  return std::unexpected("invalid type: " + wording(v) + ", expected i32");
}

// ---- Field kinds ----

template <class N>
Result<std::string> text(const N& v) {
  // Only a string is accepted; a number is never turned into text. A failure points at the value's
  // start.
  if (kind_of(v) == Kind::string) return std::string(text_of(v));
  return failure("invalid type: " + wording(v) + ", expected a string", begin_of(v));
}

template <class T, class N, class F>
Result<std::vector<T>> list(const N& v, F&& read_element) {
  // A non-array fails at its start. Elements are read in order, and the first failing element's
  // failure is returned with nothing kept.
  if (kind_of(v) != Kind::array) {
    return failure("invalid type: " + wording(v) + ", expected a sequence", begin_of(v));
  }
  std::vector<T> out;
  // The hint is only a reservation; push_back still grows the vector if the guess falls short.
  out.reserve(length_hint(v, sizeof(T)));
  // Covers only the reserved block; storage from a later regrowth is not advised.
  memory::advise_huge_pages(out.data(),
                            out.capacity() * sizeof(T));  // a long list fills it right away
  auto element = [&](const N& item) -> Result<void> {
    auto read = read_element(item);
    if (!read) return std::unexpected(std::move(read.error()));
    out.push_back(std::move(*read));
    return {};
  };
  if (auto r = for_each_item(v, element); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class N>
Result<std::vector<std::string>> texts(const N& v) {
  // Every element must be a string; one non-string element fails the whole list.
  return list<std::string>(v, [](const N& e) { return text(e); });
}

// A rule's message, placed at the value it was about.
template <class T, class N>
Result<T> at(std::expected<T, std::string> r, const N& v) {
  // Rules such as decimal_text report only a message; this places it at begin_of(v), which is 0
  // for a held nlohmann value.
  if (!r) return failure(std::move(r.error()), begin_of(v));
  return std::move(*r);
}

// Stores a read value in a field; null gives none for optional fields before any rule runs.
template <class T>
Result<void> store(T& field, Result<T> r) {
  // On failure the field keeps its earlier value and the failure is passed up.
  if (!r) return std::unexpected(std::move(r.error()));
  field = std::move(*r);
  return {};
}
template <class T, class N, class F>
Result<void> store_optional(std::optional<T>& field, const N& v, F&& read) {
  // Null is taken as none before read runs, so "hosts": null is accepted while "hosts": 5 fails in
  // texts.
  if (kind_of(v) == Kind::null) {
    field = std::nullopt;
    return {};
  }
  Result<T> r = read(v);
  if (!r) return std::unexpected(std::move(r.error()));
  field = std::move(*r);
  return {};
}

// ---- Records ----

template <class R, class N>
struct Field {
  // Compared exactly, byte for byte, with each member key; other keys are skipped.
  std::string_view key;
  // Checked only in object form; array form goes by array_default instead.
  bool required;
  bool array_default;  // the array form may end before this field
  // The field's reader, a captureless lambda converted to a plain function pointer so a record's
  // fields fit in one std::array.
  Result<void> (*read)(R&, const N&, ReadingSource);
};

template <class R, class N, size_t Count>
Result<R> read_object(const N& v, ReadingSource src, const std::array<Field<R, N>, Count>& fields) {
  R record;
  // One bit per field index, so a record needs at most 32 fields for this to hold (Vod's 14 is the
  // most here).
  uint32_t seen = 0;
  auto member = [&](std::string_view key, const N& value, size_t key_end) -> Result<void> {
    for (size_t i = 0; i < Count; ++i) {
      if (fields[i].key != key) continue;
      // A repeated known key fails at the end of its second key; unknown keys may repeat.
      if (seen & (1u << i)) return failure("duplicate field `" + std::string(key) + "`", key_end);
      seen |= 1u << i;
      return fields[i].read(record, value, src);
    }
    return {};  // not one of the record's keys: read past
  };
  if (auto r = for_each_member(v, member); !r) return std::unexpected(std::move(r.error()));
  // Runs only after the whole object is read, so end_of gives its closing offset; the first
  // missing field in field order decides the message, e.g. Opt {"category":1} gives "missing field
  // `name`".
  for (size_t i = 0; i < Count; ++i) {
    if (!(seen & (1u << i)) && fields[i].required) {
      return failure("missing field `" + std::string(fields[i].key) + "`", end_of(v));
    }
  }
  return record;
}

template <class R, class N, size_t Count>
Result<R> read_array(const N& v, ReadingSource src, std::string_view name,
                     const std::array<Field<R, N>, Count>& fields) {
  R record;
  size_t n = 0;
  auto element = [&](const N& item) -> Result<void> {
    size_t i = n++;
    if (i < Count) return fields[i].read(record, item, src);
    // JSON text fails at the first element past the fields; JSON5 text reads past every extra
    // element, and a held value lets them be counted into n.
    if (i == Count && src == ReadingSource::json_text) {
      return failure("trailing characters", begin_of(item));
    }
    return {};  // JSON5 text reads past extra elements; a JSON value counts them
  };
  if (auto r = for_each_item(v, element); !r) return std::unexpected(std::move(r.error()));
  // Each field the array did not reach must allow array_default, else the first one that does not
  // gives the failure. Example: Parse ["n"] skips type (allowed) and stops at url: "invalid length
  // 2, expected struct Parse with 4 elements".
  for (size_t i = n; i < Count; ++i) {
    if (!fields[i].array_default) {
      return failure("invalid length " + std::to_string(i) + ", expected " + std::string(name) +
                         " with " + std::to_string(Count) + " elements",
                     end_of(v));
    }
  }
  // Example: a held Opt [1, "a", "b", "c"] reads three fields, then n = 4 > 3 gives "invalid
  // length 4, expected fewer elements in array".
  if (n > Count && src == ReadingSource::json_value) {
    return failure("invalid length " + std::to_string(n) + ", expected fewer elements in array",
                   end_of(v));
  }
  return record;
}

template <class R, class N, size_t Count>
Result<R> read_record(const N& v, ReadingSource src, std::string_view name,
                      const std::array<Field<R, N>, Count>& fields) {
  // Object and array forms are both accepted for every record; any other kind fails with the
  // record's name, e.g. "expected struct Vod".
  switch (kind_of(v)) {
    case Kind::object:
      return read_object(v, src, fields);
    case Kind::array:
      return read_array(v, src, name, fields);
    default:
      return failure("invalid type: " + wording(v) + ", expected " + std::string(name),
                     begin_of(v));
  }
}

template <class N>
Result<Opt> opt_record(const N& v, ReadingSource src);
template <class N>
Result<Ijk> ijk_record(const N& v, ReadingSource src);
template <class N>
Result<Rule> rule_record(const N& v, ReadingSource src);
template <class N>
Result<Channel> channel_record(const N& v, ReadingSource src);
template <class N>
Result<Live> live_record(const N& v, ReadingSource src);
template <class N>
Result<Parse> parse_record(const N& v, ReadingSource src);
template <class N>
Result<Vod> vod_record(const N& v, ReadingSource src);

template <class N>
Result<std::optional<int32_t>> nullable_number(const N& v) {
  return at(numeric_or_null(v), v);
}
template <class N>
Result<int32_t> soi(const N& v) {
  return at(string_or_int(v), v);
}
// The first number in a value that no double can hold, if any.
const json::Value* infinite_number(const json::Value& v) {
  switch (v.kind()) {
    case Kind::floating:
      return std::isinf(v.as_double()) ? &v : nullptr;
    case Kind::array:
      for (const json::Value& item : v.items()) {
        if (const json::Value* found = infinite_number(item)) return found;
      }
      return nullptr;
    case Kind::object:
      for (const json::Member& m : v.members()) {
        if (const json::Value* found = infinite_number(m.value)) return found;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// JSON text reads a literal beyond double range as infinity; a value that is kept cannot hold
// it, so the read fails there (JSON5's Infinity is a value of its own and is kept).
Result<nlohmann::json> ext_value(const json::Value& v, ReadingSource src) {
  // Only JSON text turns a too-large literal into infinity; JSON5 text and a held value keep their
  // infinities.
  if (src == ReadingSource::json_text) {
    if (const json::Value* bad = infinite_number(v)) {
      return failure("number out of range", bad->begin());
    }
  }
  return json::to_nlohmann(v);
}
// A held value is copied as it stands, with no range check.
Result<nlohmann::json> ext_value(const nlohmann::json& v, ReadingSource) { return v; }
// Pulled whole, straight into the held form.
Result<nlohmann::json> ext_value(const Pulled& v, ReadingSource src) {
  // The value is read whole here, recursing into arrays and objects, so nothing of it is left for
  // close_to to skip.
  const json::Token& t = v.token;
  switch (t.kind) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return t.boolean;
    case Kind::integer:
      return t.integer;
    case Kind::unsigned_integer:
      return t.unsigned_integer;
    case Kind::floating:
      if (src == ReadingSource::json_text && std::isinf(t.floating)) {
        return failure("number out of range", t.begin);
      }
      return t.floating;
    case Kind::string:
      return std::string(t.string);
    case Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      auto element = [&](const Pulled& item) -> Result<void> {
        auto value = ext_value(item, src);
        if (!value) return std::unexpected(std::move(value.error()));
        out.push_back(std::move(*value));
        return {};
      };
      if (auto r = for_each_item(v, element); !r) return std::unexpected(std::move(r.error()));
      return out;
    }
    case Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      auto member = [&](std::string_view key, const Pulled& item, size_t) -> Result<void> {
        std::string name(key);  // the key's view lasts only until its value is read
        auto value = ext_value(item, src);
        if (!value) return std::unexpected(std::move(value.error()));
        members.insert_or_assign(std::move(name), std::move(*value));  // the last of a key wins
        return {};
      };
      if (auto r = for_each_member(v, member); !r) return std::unexpected(std::move(r.error()));
      return out;
    }
  }
  // Reached only by a kind not listed above, which is kept as null.
  return nullptr;
}
// An object or array is held as its written text (see Ext).
template <class N>
Result<Ext> ext(const N& v, ReadingSource src) {
  // Scalars are kept as values. Objects and arrays become compact text with no spaces, non-ASCII
  // bytes kept as they are and invalid UTF-8 replaced by U+FFFD. Since the library's default
  // object keeps keys sorted, {"b":1,"a":[1, 2]} is held as {"a":[1,2],"b":1}.
  auto value = ext_value(v, src);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_structured()) return Ext(std::move(*value));
  return Ext(json::Written{value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

template <class N>
Result<std::optional<std::string>> optional_text(const N& v) {
  if (kind_of(v) == Kind::null) return std::nullopt;
  return text(v);
}

template <class R, class N, class F>
auto records(F read) {
  return [read](const N& v, ReadingSource src) {
    return list<R>(v, [&](const N& e) { return read(e, src); });
  };
}

template <class N>
Result<Opt> opt_record(const N& v, ReadingSource src) {
  // Built once per input kind N. All three fields are required, and in array form the order is
  // [category, name, value].
  static const std::array<Field<Opt, N>, 3> fields{{
      {"category", true, false,
       [](Opt& r, const N& v, ReadingSource) { return store(r.category, soi(v)); }},
      {"name", true, false,
       [](Opt& r, const N& v, ReadingSource) { return store(r.name, text(v)); }},
      {"value", true, false,
       [](Opt& r, const N& v, ReadingSource) { return store(r.value, text(v)); }},
  }};
  return read_record(v, src, "struct Opt", fields);
}

template <class N>
Result<Ijk> ijk_record(const N& v, ReadingSource src) {
  // Both fields required; options is an array of Opt records read with the same ReadingSource.
  static const std::array<Field<Ijk, N>, 2> fields{{
      {"group", true, false,
       [](Ijk& r, const N& v, ReadingSource) { return store(r.group, text(v)); }},
      {"options", true, false,
       [](Ijk& r, const N& v, ReadingSource src) {
         return store(r.options, records<Opt, N>(opt_record<N>)(v, src));
       }},
  }};
  return read_record(v, src, "struct Ijk", fields);
}

template <class N>
Result<Rule> rule_record(const N& v, ReadingSource src) {
  // Every field is optional and accepts null in object form, but none allows array_default, so
  // array form needs all five elements: ["a"] fails with "invalid length 1, expected struct Rule
  // with 5 elements".
  static const std::array<Field<Rule, N>, 5> fields{{
      {"hosts", false, false,
       [](Rule& r, const N& v, ReadingSource) { return store_optional(r.hosts, v, texts<N>); }},
      {"name", false, false,
       [](Rule& r, const N& v, ReadingSource) { return store_optional(r.name, v, text<N>); }},
      {"regex", false, false,
       [](Rule& r, const N& v, ReadingSource) { return store_optional(r.regex, v, texts<N>); }},
      {"host", false, false,
       [](Rule& r, const N& v, ReadingSource) { return store_optional(r.host, v, text<N>); }},
      {"rule", false, false,
       [](Rule& r, const N& v, ReadingSource) { return store_optional(r.rule, v, texts<N>); }},
  }};
  return read_record(v, src, "struct Rule", fields);
}

template <class N>
Result<Channel> channel_record(const N& v, ReadingSource src) {
  // Both fields required; urls must be an array of strings.
  static const std::array<Field<Channel, N>, 2> fields{{
      {"name", true, false,
       [](Channel& r, const N& v, ReadingSource) { return store(r.name, text(v)); }},
      {"urls", true, false,
       [](Channel& r, const N& v, ReadingSource) { return store(r.urls, texts(v)); }},
  }};
  return read_record(v, src, "struct Channel", fields);
}

template <class N>
Result<int32_t> live_type(const N& v, ReadingSource src) {
  // nlohmann values always take the strict rule; there is no JSON5 reading of them.
  if constexpr (!std::is_same_v<N, nlohmann::json>) {
    // Example: "type": 1.7 gives 1 from JSON5 text but fails as an invalid type from JSON text or
    // a tree read as JSON.
    if (src == ReadingSource::json5_text) return at(json5_plain_integer(v), v);
  }
  return at(plain_integer(v), v);
}

template <class N>
Result<Live> live_record(const N& v, ReadingSource src) {
  // All fields optional and nullable in object form; in array form all six elements must be
  // present, since none allows array_default.
  static const std::array<Field<Live, N>, 6> fields{{
      {"name", false, false,
       [](Live& r, const N& v, ReadingSource) { return store_optional(r.name, v, text<N>); }},
      {"group", false, false,
       [](Live& r, const N& v, ReadingSource) { return store_optional(r.group, v, text<N>); }},
      {"channels", false, false,
       [](Live& r, const N& v, ReadingSource src) {
         return store_optional(r.channels, v, [src](const N& v) {
           return records<Channel, N>(channel_record<N>)(v, src);
         });
       }},
      {"epg", false, false,
       [](Live& r, const N& v, ReadingSource) { return store_optional(r.epg, v, text<N>); }},
      {"type", false, false,
       [](Live& r, const N& v, ReadingSource src) {
         return store_optional(r.type, v, [src](const N& v) { return live_type(v, src); });
       }},
      {"url", false, false,
       [](Live& r, const N& v, ReadingSource) { return store_optional(r.url, v, text<N>); }},
  }};
  return read_record(v, src, "struct Live", fields);
}

template <class N>
Result<Parse> parse_record(const N& v, ReadingSource src) {
  // In object form a missing type keeps Parse's default. In array form url and ext follow type and
  // do not allow array_default, so only a full four-element array passes.
  static const std::array<Field<Parse, N>, 4> fields{{
      {"name", true, false,
       [](Parse& r, const N& v, ReadingSource) { return store(r.name, text(v)); }},
      {"type", false, true,
       [](Parse& r, const N& v, ReadingSource) { return store(r.type, soi(v)); }},
      {"url", true, false,
       [](Parse& r, const N& v, ReadingSource) { return store(r.url, text(v)); }},
      {"ext", false, false,
       [](Parse& r, const N& v, ReadingSource src) {
         return store_optional(r.ext, v, [src](const N& v) { return ext(v, src); });
       }},
  }};
  return read_record(v, src, "struct Parse", fields);
}

template <class N>
Result<Vod> vod_record(const N& v, ReadingSource src) {
  // key, name, type and api are required. In array form only hide, the last field, may be left
  // off, so an array of 13 or 14 elements passes and 12 fails at click. filterable, playerType and
  // hide go through nullable_number, which turns null and "" into none itself.
  static const std::array<Field<Vod, N>, 14> fields{{
      {"key", true, false, [](Vod& r, const N& v, ReadingSource) { return store(r.key, text(v)); }},
      {"name", true, false,
       [](Vod& r, const N& v, ReadingSource) { return store(r.name, text(v)); }},
      {"type", true, false,
       [](Vod& r, const N& v, ReadingSource) { return store(r.type, soi(v)); }},
      {"api", true, false, [](Vod& r, const N& v, ReadingSource) { return store(r.api, text(v)); }},
      {"searchable", false, true,
       [](Vod& r, const N& v, ReadingSource) { return store(r.searchable, soi(v)); }},
      {"quickSearch", false, true,
       [](Vod& r, const N& v, ReadingSource) { return store(r.quickSearch, soi(v)); }},
      {"filterable", false, true,
       [](Vod& r, const N& v, ReadingSource) { return store(r.filterable, nullable_number(v)); }},
      {"playerUrl", false, false,
       [](Vod& r, const N& v, ReadingSource) { return store_optional(r.playerUrl, v, text<N>); }},
      {"ext", false, false,
       [](Vod& r, const N& v, ReadingSource src) {
         return store_optional(r.ext, v, [src](const N& v) { return ext(v, src); });
       }},
      {"jar", false, false,
       [](Vod& r, const N& v, ReadingSource) { return store_optional(r.jar, v, text<N>); }},
      {"playerType", false, true,
       [](Vod& r, const N& v, ReadingSource) { return store(r.playerType, nullable_number(v)); }},
      {"categories", false, false,
       [](Vod& r, const N& v, ReadingSource) { return store_optional(r.categories, v, texts<N>); }},
      {"click", false, false,
       [](Vod& r, const N& v, ReadingSource) { return store_optional(r.click, v, text<N>); }},
      {"hide", false, true,
       [](Vod& r, const N& v, ReadingSource) { return store(r.hide, nullable_number(v)); }},
  }};
  return read_record(v, src, "struct Vod", fields);
}

template <class N>
Result<Source> source_record(const N& v, ReadingSource src) {
  // sites and lives are required, each an array of records read with this ReadingSource; the other
  // eight are optional and take null as none.
  static const std::array<Field<Source, N>, 10> fields{{
      {"sites", true, false,
       [](Source& r, const N& v, ReadingSource src) {
         return store(r.sites, records<Vod, N>(vod_record<N>)(v, src));
       }},
      {"lives", true, false,
       [](Source& r, const N& v, ReadingSource src) {
         return store(r.lives, records<Live, N>(live_record<N>)(v, src));
       }},
      {"parses", false, false,
       [](Source& r, const N& v, ReadingSource src) {
         return store_optional(
             r.parses, v, [src](const N& v) { return records<Parse, N>(parse_record<N>)(v, src); });
       }},
      {"flags", false, false,
       [](Source& r, const N& v, ReadingSource) { return store_optional(r.flags, v, texts<N>); }},
      {"ijk", false, false,
       [](Source& r, const N& v, ReadingSource src) {
         return store_optional(
             r.ijk, v, [src](const N& v) { return records<Ijk, N>(ijk_record<N>)(v, src); });
       }},
      {"rules", false, false,
       [](Source& r, const N& v, ReadingSource src) {
         return store_optional(
             r.rules, v, [src](const N& v) { return records<Rule, N>(rule_record<N>)(v, src); });
       }},
      {"ads", false, false,
       [](Source& r, const N& v, ReadingSource) { return store_optional(r.ads, v, texts<N>); }},
      {"wallpaper", false, false,
       [](Source& r, const N& v, ReadingSource) {
         return store_optional(r.wallpaper, v, text<N>);
       }},
      {"spider", false, false,
       [](Source& r, const N& v, ReadingSource) { return store_optional(r.spider, v, text<N>); }},
      {"warningText", false, false,
       [](Source& r, const N& v, ReadingSource) {
         return store_optional(r.warningText, v, text<N>);
       }},
  }};
  return read_record(v, src, "struct Source", fields);
}

template <class T>
std::expected<T, std::string> message_only(Result<T> r) {
  // Keeps the message and drops the offset, for callers that report only text.
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

template <class T, class F>
std::expected<std::vector<T>, std::string> read_items(const nlohmann::json& items, F read) {
  // Reads a held array of records under held-value rules, so extra array elements in a record are
  // counted and fail.
  return message_only(
      list<T>(items, [&](const nlohmann::json& e) { return read(e, ReadingSource::json_value); }));
}

}  // namespace

// Keeps the offset so a caller holding the text can point at the failure.
std::expected<Source, ReadFailure> read_source_at(const json::Value& v, ReadingSource source) {
  return source_record(v, source);
}

std::expected<Source, std::string> read_source(const json::Value& v, ReadingSource source) {
  return message_only(source_record(v, source));
}

std::expected<Source, ReadFailure> read_source_text(std::string_view text, ReadingSource source) {
  // JSON5 text gets the JSON5 dialect; every other source is read as plain JSON.
  json::Reader reader(
      text, source == ReadingSource::json5_text ? json::Dialect::json5 : json::Dialect::json,
      json::Json5Numbers::config);
  // The first token is the root; source_record pulls the rest through the same reader.
  auto token = reader.value();
  if (!token) return syntax_failure(std::move(token.error()));
  auto read = source_record(Pulled{&reader, *token}, source);
  // A record failure is returned before the remaining text is checked, so it wins over a syntax
  // error further on.
  if (!read) return read;
  // Only after the root reads cleanly does finish check the rest of the text; its error replaces
  // the success.
  if (auto end = reader.finish(); !end) return syntax_failure(std::move(end.error()));
  return read;
}
// The record readers for a parsed tree, each under the caller's ReadingSource and returning only
// the message.
std::expected<Vod, std::string> read_vod(const json::Value& v, ReadingSource source) {
  return message_only(vod_record(v, source));
}
std::expected<Live, std::string> read_live(const json::Value& v, ReadingSource source) {
  return message_only(live_record(v, source));
}
std::expected<Channel, std::string> read_channel(const json::Value& v, ReadingSource source) {
  return message_only(channel_record(v, source));
}
std::expected<Parse, std::string> read_parse(const json::Value& v, ReadingSource source) {
  return message_only(parse_record(v, source));
}
std::expected<Rule, std::string> read_rule(const json::Value& v, ReadingSource source) {
  return message_only(rule_record(v, source));
}
std::expected<Ijk, std::string> read_ijk(const json::Value& v, ReadingSource source) {
  return message_only(ijk_record(v, source));
}
std::expected<Opt, std::string> read_opt(const json::Value& v, ReadingSource source) {
  return message_only(opt_record(v, source));
}

// The same readers for held values, always under held-value rules.
std::expected<Source, std::string> read_source(const nlohmann::json& v) {
  return message_only(source_record(v, ReadingSource::json_value));
}
std::expected<Vod, std::string> read_vod(const nlohmann::json& v) {
  return message_only(vod_record(v, ReadingSource::json_value));
}
std::expected<Live, std::string> read_live(const nlohmann::json& v) {
  return message_only(live_record(v, ReadingSource::json_value));
}
std::expected<Channel, std::string> read_channel(const nlohmann::json& v) {
  return message_only(channel_record(v, ReadingSource::json_value));
}
std::expected<Parse, std::string> read_parse(const nlohmann::json& v) {
  return message_only(parse_record(v, ReadingSource::json_value));
}
std::expected<Rule, std::string> read_rule(const nlohmann::json& v) {
  return message_only(rule_record(v, ReadingSource::json_value));
}
std::expected<Ijk, std::string> read_ijk(const nlohmann::json& v) {
  return message_only(ijk_record(v, ReadingSource::json_value));
}
std::expected<Opt, std::string> read_opt(const nlohmann::json& v) {
  return message_only(opt_record(v, ReadingSource::json_value));
}

std::expected<std::vector<Vod>, std::string> read_vods(const nlohmann::json& items) {
  return read_items<Vod>(items, vod_record<nlohmann::json>);
}
std::expected<std::vector<Live>, std::string> read_lives(const nlohmann::json& items) {
  return read_items<Live>(items, live_record<nlohmann::json>);
}
std::expected<std::vector<Parse>, std::string> read_parses(const nlohmann::json& items) {
  return read_items<Parse>(items, parse_record<nlohmann::json>);
}

// The number rules alone, without offsets, for values read outside a record.
std::expected<int32_t, std::string> read_string_or_int(const json::Value& v) {
  return string_or_int(v);
}
std::expected<int32_t, std::string> read_string_or_int(const nlohmann::json& v) {
  return string_or_int(v);
}
std::expected<std::optional<int32_t>, std::string> read_numeric_or_null(const json::Value& v) {
  return numeric_or_null(v);
}
std::expected<std::optional<int32_t>, std::string> read_numeric_or_null(const nlohmann::json& v) {
  return numeric_or_null(v);
}
std::expected<int32_t, std::string> read_plain_integer(const json::Value& v, ReadingSource source) {
  // JSON5 text clamps floats and large numbers; every other source takes the strict rule.
  if (source == ReadingSource::json5_text) return json5_plain_integer(v);
  return plain_integer(v);
}
std::expected<int32_t, std::string> read_plain_integer(const nlohmann::json& v) {
  return plain_integer(v);
}

// Gives the wording used in messages, e.g. "integer `5`", "boolean `true`", "sequence" or "map"; a
// type not listed is worded as null.
std::string describe_value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case T::number_float:
      return "floating point `" + json::float_text(v.get<double>()) + "`";
    case T::string:
      return "string " + json::debug_quote(v.get_ref<const std::string&>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    default:
      return "null";
  }
}

}  // namespace lumtra::config
