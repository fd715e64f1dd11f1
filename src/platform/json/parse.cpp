// The lexer and parser behind both dialects. JSON5 is JSON plus: comments, trailing commas,
// identifier keys, single quotes, more escapes and line continuations, hexadecimal, signs,
// leading/trailing decimal points, Infinity and NaN, and a wider white-space set.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/json/json.hpp"
#include "platform/json/reader.hpp"

namespace lumtra::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers check is_hex first. OR-ing 0x20 lowers an ASCII letter, so 'B' (0x42) becomes 'b' and
// yields 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Encodes one code point in one to four bytes. U+00E9 gives 0xC3 0xA9: 0xC0 | (0xE9 >> 6), then
// 0x80 | (0xE9 & 0x3F).
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one well-formed UTF-8 sequence at `pos`; length 0 when it is not well formed.
struct Decoded {
  char32_t cp = 0;
  size_t length = 0;
};
// Requires pos < s.size(). Rejects stray continuation bytes, the leads C0, C1 and F5 and above,
// truncated sequences, overlong forms, code points above U+10FFFF and surrogates. E0 80 80 decodes
// to 0, below the 0x800 minimum, so its length is 0.
Decoded decode_utf8(std::string_view s, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  size_t n;
  char32_t cp;
  char32_t min;
  if (b0 < 0x80) return {b0, 1};
  // 0xC2 is the lowest lead that can encode anything above 0x7F in two bytes; C0 and C1 only give
  // overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (pos + n > s.size()) return {};
  for (size_t i = 1; i < n; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches the overlong forms that the lead bytes alone let through, such as three-byte
  // ones starting E0 80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

// White space beyond the four JSON characters: vertical tab, form feed, no-break space, the line
// and paragraph separators, the byte order mark and further space characters. U+2000 to U+200A
// fall to the default range.
bool is_json5_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Beyond ASCII the choice rests on u_charType's general category: the five letter categories and
// letter numbers may start a name.
bool is_identifier_start(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '$' || cp == '_';
  }
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_LETTER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Adds ASCII digits, the zero-width non-joiner and joiner, marks, decimal digits and connector
// punctuation to the characters that may continue a name.
bool is_identifier_part(char32_t cp) {
  if (is_identifier_start(cp)) return true;
  if (cp < 0x80) return is_digit(static_cast<char>(cp));
  if (cp == 0x200C || cp == 0x200D) return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// Per open array or object: whether it is an object, and whether an element was read from it.
constexpr uint8_t kObject = 1;
// Set by next_element once an element was entered, so every later element must be preceded by a
// comma.
constexpr uint8_t kStarted = 2;

// These helpers keep the token's begin offset and change only its kind and payload.
Token integer_token(Token t, int64_t i) {
  t.kind = Kind::integer;
  t.integer = i;
  return t;
}
Token unsigned_token(Token t, uint64_t u) {
  t.kind = Kind::unsigned_integer;
  t.unsigned_integer = u;
  return t;
}
Token floating_token(Token t, double d) {
  t.kind = Kind::floating;
  t.floating = d;
  return t;
}

// Reads a floating token; a finite literal beyond double range is `out_of_range`.
struct Float {
  double value;
  bool out_of_range;
};
// Callers pass only validated number text. from_chars answers result_out_of_range for both 1e400
// and 1e-400. strtod then gives infinity for the first and a value near zero for the second, so
// only overflow is marked out_of_range.
Float read_float(std::string_view token) {
  double d = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  if (ec == std::errc()) return {d, false};
  // from_chars reports underflow and overflow alike; strtod tells them apart.
  std::string copy(token);
  d = std::strtod(copy.c_str(), nullptr);
  return {d, std::isinf(d)};
}

// The string is copied because token.string views either the text or a scratch that the next
// string overwrites. Null and the container kinds give a null Value; read_value builds the
// containers.
Value scalar_value(const Token& t) {
  switch (t.kind) {
    case Kind::boolean:
      return Value(t.boolean);
    case Kind::integer:
      return Value(t.integer);
    case Kind::unsigned_integer:
      return Value(t.unsigned_integer);
    case Kind::floating:
      return Value(t.floating);
    case Kind::string:
      return Value(std::string(t.string));
    default:
      return Value();
  }
}

}  // namespace

// Offsets are turned into line and column only at the end, by position_of.
std::unexpected<ReadError> Reader::fail(std::string message) const {
  return fail_at(std::move(message), pos_);
}
std::unexpected<ReadError> Reader::fail_at(std::string message, size_t offset) const {
  return std::unexpected(ReadError{std::move(message), offset});
}

// Skips white space and, in JSON5, comments.
std::expected<void, ReadError> Reader::skip_space() {
  // The four JSON white-space bytes are skipped in both dialects. In strict JSON anything else
  // stops skipping and is left for the caller to judge.
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++pos_;
    } else if (!json5()) {
      return {};
    } else if (c == '/') {
      // In JSON5 a slash here must open a comment; otherwise skip_comment fails the read.
      if (auto r = skip_comment(); !r) return r;
    } else if (c == '\v' || c == '\f') {
      ++pos_;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      Decoded d = decode_utf8(s_, pos_);
      // Invalid UTF-8, or a character that is not JSON5 space, stops skipping without an error.
      // The caller then reports it at this offset.
      if (d.length == 0 || !is_json5_space(d.cp)) return {};
      pos_ += d.length;
    } else {
      return {};
    }
  }
  return {};
}

std::expected<void, ReadError> Reader::skip_comment() {
  // A slash as the last byte cannot open a comment.
  if (pos_ + 1 >= s_.size()) return fail("expected value");
  char kind = s_[pos_ + 1];
  if (kind == '/') {
    pos_ += 2;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n' || c == '\r') break;
      if (static_cast<unsigned char>(c) >= 0x80) {
        Decoded d = decode_utf8(s_, pos_);
        if (d.length == 0) return fail("invalid UTF-8");
        // U+2028 and U+2029 end a line comment as LF and CR do. The terminator stays for
        // skip_space, which treats it as space.
        if (d.cp == 0x2028 || d.cp == 0x2029) break;
        pos_ += d.length;
      } else {
        ++pos_;
      }
    }
    return {};
  }
  if (kind == '*') {
    size_t close = s_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) {
      // The error points at the end of the text, where the missing close was expected.
      pos_ = s_.size();
      return fail("EOF while parsing a comment");
    }
    pos_ = close + 2;
    return {};
  }
  return fail("expected value");
}

std::expected<Token, ReadError> Reader::value() {
  if (auto ws = skip_space(); !ws) return std::unexpected(ws.error());
  if (at_end()) return fail("EOF while parsing a value");
  Token token;
  // `begin` is the offset of the value's first character, after any space and comments.
  token.begin = pos_;
  return value_at(token);
}

// Dispatches on the first character. Only a container's opening bracket is consumed here; its
// elements are read later through next_item or next_member.
std::expected<Token, ReadError> Reader::value_at(Token token) {
  char c = peek();
  switch (c) {
    case '{':
      token.kind = Kind::object;
      return open(token);
    case '[':
      token.kind = Kind::array;
      return open(token);
    case '\'':
      if (!json5()) return fail("expected value");
      [[fallthrough]];
    case '"': {
      // The view may point into string_scratch_, so it holds only until the next string value is
      // read.
      auto text = parse_string(string_scratch_);
      if (!text) return std::unexpected(text.error());
      token.kind = Kind::string;
      token.string = *text;
      return token;
    }
    case 't':
      token.kind = Kind::boolean;
      token.boolean = true;
      return literal("true", token);
    case 'f':
      token.kind = Kind::boolean;
      return literal("false", token);
    case 'n':
      return literal("null", token);
    default:
      if (c == '-' || is_digit(c)) {
        return json5() ? parse_json5_number(token) : parse_json_number(token);
      }
      if (json5() && (c == '+' || c == '.' || c == 'I' || c == 'N')) {
        return parse_json5_number(token);
      }
      return fail("expected value");
  }
}

std::expected<Token, ReadError> Reader::open(Token token) {
  // With kMaxDepth at 128, the 128th nested bracket still opens and the 129th fails. too_deep lets
  // callers tell this apart from a syntax error.
  if (depth_ + 1 > kMaxDepth) {
    ReadError error{"recursion limit exceeded", pos_, true};
    return std::unexpected(std::move(error));
  }
  ++depth_;
  // The level's flags are reset, so a kStarted left by an earlier container at the same depth does
  // not carry over.
  open_[depth_] = token.kind == Kind::object ? kObject : 0;
  ++pos_;
  return token;
}

void Reader::close() {
  --depth_;
  // last_close_ keeps the offset of the closing bracket itself, which read_value takes as the
  // container's end.
  last_close_ = pos_;
  ++pos_;
}

// Checks the rest of true, false or null byte by byte. "tru" at the end of the text is an EOF
// error and "trux" is "expected value"; a letter after a full word is left for the next step to
// reject.
std::expected<Token, ReadError> Reader::literal(std::string_view word, Token token) {
  for (char w : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() != w) return fail("expected value");
    ++pos_;
  }
  return token;
}

// Steps over the separator before the next element of the open array or object: false, with the
// container closed, when `closer` ends it instead.
std::expected<bool, ReadError> Reader::next_element(char closer, const char* eof,
                                                    const char* unexpected) {
  // Before the first element no comma is expected, so "[]" closes here at once. In "[1,]", after 1
  // the comma is stepped over, then ']' arrives with `first` false: strict JSON fails it as a
  // trailing comma and JSON5 accepts it. In "[,1]" the comma is not the closer, so an element is
  // begun and value() fails on it.
  bool first = !(open_[depth_] & kStarted);
  if (!first) {
    if (auto ws = skip_space(); !ws) return std::unexpected(ws.error());
    if (at_end()) return fail(eof);
    if (peek() == closer) {
      close();
      return false;
    }
    if (peek() != ',') return fail(unexpected);
    ++pos_;
  }
  if (auto ws = skip_space(); !ws) return std::unexpected(ws.error());
  if (at_end()) return fail(eof);
  if (peek() == closer) {
    if (!first && !json5()) return fail("trailing comma");
    close();
    return false;
  }
  open_[depth_] |= kStarted;
  return true;
}

std::expected<bool, ReadError> Reader::next_item() {
  return next_element(']', "EOF while parsing a list", "expected `,` or `]`");
}

std::expected<bool, ReadError> Reader::next_member() {
  auto more = next_element('}', "EOF while parsing an object", "expected `,` or `}`");
  if (!more || !*more) return more;
  auto key = parse_key();
  if (!key) return std::unexpected(key.error());
  key_ = *key;
  // pos_ stands just past the key, so key_end_ is the offset of the closing quote, or of an
  // unquoted key's last byte.
  key_end_ = pos_ - 1;
  if (auto ws = skip_space(); !ws) return std::unexpected(ws.error());
  if (at_end()) return fail("EOF while parsing an object");
  if (peek() != ':') return fail("expected `:`");
  ++pos_;
  return true;
}

// Reads and drops every element of the containers deeper than `depth`, with the same checks as a
// full read. A container met on the way is opened by value(), raising depth_, and is then closed
// by this loop.
std::expected<void, ReadError> Reader::close_to(int depth) {
  while (depth_ > depth) {
    auto more = (open_[depth_] & kObject) ? next_member() : next_item();
    if (!more) return std::unexpected(more.error());
    if (!*more) continue;
    if (auto token = value(); !token) return std::unexpected(token.error());
  }
  return {};
}

// Estimates how many elements follow pos_ in an open array: it counts commas at nesting depth 0 up
// to the bracket that closes the array, plus one. For the text 1, [2,3], "a,b"] the two commas
// outside brackets and strings give 3. Strings, and in JSON5 comments, are stepped over so that
// their commas and brackets do not count. The answer is 0 when the array is empty, when a string
// or block comment never ends, or when no closer follows.
size_t Reader::items_ahead() const {
  // Only these bytes matter to the count; everything else is stepped over at once.
  static constexpr auto kMarks = [] {
    std::array<bool, 256> marks{};
    for (unsigned char c : std::string_view("\"'/[]{},")) marks[c] = true;
    return marks;
  }();
  auto marked = [&](char c) { return kMarks[static_cast<unsigned char>(c)]; };
  size_t first = s_.find_first_not_of(" \t\r\n", pos_);
  if (first == std::string_view::npos || s_[first] == ']') return 0;
  size_t commas = 0;
  int depth = 0;
  for (size_t i = first; i < s_.size(); ++i) {
    while (i < s_.size() && !marked(s_[i])) ++i;
    if (i == s_.size()) break;
    char c = s_[i];
    // A string closes at the next same quote that is not preceded by an odd run of backslashes. In
    // "a\"b" the inner quote follows one backslash and is skipped, while in "a\\" the quote after
    // two backslashes closes.
    if (c == '"' || (c == '\'' && json5())) {
      // To the closing quote: the next quote not escaped by an odd run of backslashes.
      for (size_t open = i;;) {
        i = s_.find(c, i + 1);
        if (i == std::string_view::npos) return 0;
        size_t run = i;
        while (run > open + 1 && s_[run - 1] == '\\') --run;
        if ((i - run) % 2 == 0) break;
      }
    } else if (c == '/' && json5() && i + 1 < s_.size() && s_[i + 1] == '/') {
      // A line comment runs to the newline, which the loop's increment steps past. With no newline
      // the scan ends and nothing is counted.
      i = std::min(s_.find('\n', i), s_.size());
    } else if (c == '/' && json5() && i + 1 < s_.size() && s_[i + 1] == '*') {
      size_t close = s_.find("*/", i + 2);
      if (close == std::string_view::npos) return 0;
      // i lands on the comment's closing slash, and the loop's increment steps past it.
      i = close + 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      // A closer at depth 0 ends the array being counted.
      if (depth == 0) return commas + 1;
      --depth;
    } else if (c == ',' && depth == 0) {
      ++commas;
    }
  }
  // The text ended before the array closed.
  return 0;
}

// After the top-level value only space may remain, plus comments in JSON5.
std::expected<void, ReadError> Reader::finish() {
  if (auto ws = skip_space(); !ws) return ws;
  if (pos_ < s_.size()) return fail("trailing characters");
  return {};
}

std::expected<std::string_view, ReadError> Reader::parse_key() {
  char c = peek();
  // Keys use key_scratch_, separate from the scratch used for string values.
  if (c == '"' || (json5() && c == '\'')) return parse_string(key_scratch_);
  if (!json5()) return fail("key must be a string");
  return parse_identifier();
}

// A JSON5 unquoted key: an identifier name, reserved words included.
std::expected<std::string_view, ReadError> Reader::parse_identifier() {
  std::string& name = key_scratch_;
  name.clear();
  for (;;) {
    if (at_end()) break;
    size_t start = pos_;
    char32_t cp;
    if (peek() == '\\') {
      if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != 'u') return fail("invalid identifier escape");
      pos_ += 2;
      auto unit = hex4();
      if (!unit) return std::unexpected(unit.error());
      cp = *unit;
    } else {
      Decoded d = decode_utf8(s_, pos_);
      if (d.length == 0) return fail("invalid UTF-8");
      cp = d.cp;
      pos_ += d.length;
    }
    bool ok = name.empty() ? is_identifier_start(cp) : is_identifier_part(cp);
    if (!ok) {
      if (name.empty()) return fail_at("bad identifier as unquoted key", start);
      // The byte that ended the name, such as ':' or a space, is left for next_member to read. In
      // "ab:" the name is "ab" and pos_ stays on the colon.
      pos_ = start;
      break;
    }
    append_utf8(name, cp);
  }
  // An empty name here means the text ended where the key should start.
  if (name.empty()) return fail("EOF while parsing an object");
  return std::string_view(name);
}

std::expected<char32_t, ReadError> Reader::hex4() {
  // Fewer than four bytes left is an end-of-text error, reported at the end of the text.
  if (pos_ + 4 > s_.size()) {
    pos_ = s_.size();
    return fail("EOF while parsing a string");
  }
  char32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = s_[pos_];
    if (!is_hex(c)) return fail("invalid escape");
    v = (v << 4) | static_cast<char32_t>(hex_value(c));
    ++pos_;
  }
  return v;
}

// \uXXXX, with a surrogate pair joined; a lone surrogate cannot be held as UTF-8, so it fails
// the read or becomes U+FFFD.
std::expected<void, ReadError> Reader::unicode_escape(std::string& out) {
  // Offset of the backslash: escape has already stepped over it and the 'u'.
  size_t start = pos_ - 2;
  auto unit = hex4();
  if (!unit) return std::unexpected(unit.error());
  char32_t cp = *unit;
  const bool replace = lone_surrogates_ == LoneSurrogates::replace;
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    if (!replace) return fail_at("lone trailing surrogate in hex escape", start);
    cp = 0xFFFD;
  } else if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
      if (!replace) return fail_at("lone leading surrogate in hex escape", start);
      append_utf8(out, 0xFFFD);
      return {};
    }
    const size_t next = pos_;
    pos_ += 2;
    auto low = hex4();
    if (!low) return std::unexpected(low.error());
    if (*low >= 0xDC00 && *low <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    } else if (replace) {
      pos_ = next;  // the escape that follows is read on its own
      cp = 0xFFFD;
    } else {
      return fail_at("lone leading surrogate in hex escape", start);
    }
  }
  append_utf8(out, cp);
  return {};
}

// The string's decoded text: a view into the text while it has no escapes, else `scratch`.
std::expected<std::string_view, ReadError> Reader::parse_string(std::string& scratch) {
  // Either quote character opens a string, and only the same one closes it.
  const unsigned char quote = static_cast<unsigned char>(peek());
  ++pos_;
  const size_t start = pos_;
  // While no escape is met, the result is a view into the text. The first escape copies what came
  // before into `scratch`, and every later run is appended there.
  bool copied = false;
  for (;;) {
    size_t run = pos_;
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == quote || c == '\\') break;
      if (c >= 0x80) {
        Decoded d = decode_utf8(s_, pos_);
        if (d.length == 0) return fail("invalid UTF-8");
        pos_ += d.length;
      } else if (c >= 0x20 || (json5() && c != '\n' && c != '\r')) {
        ++pos_;
      } else {
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
    }
    if (copied) scratch.append(s_.data() + run, pos_ - run);
    if (at_end()) return fail("EOF while parsing a string");
    if (static_cast<unsigned char>(peek()) == quote) {
      ++pos_;
      if (copied) return std::string_view(scratch);
      // The view excludes both quotes.
      return s_.substr(start, pos_ - 1 - start);
    }
    if (!copied) {
      // For "ab\ncd", "ab" is copied, the escape appends a newline, and then "cd" is appended as
      // the next run before the closing quote.
      scratch.assign(s_.data() + start, pos_ - start);
      copied = true;
    }
    if (auto r = escape(scratch); !r) return std::unexpected(r.error());
  }
}

std::expected<void, ReadError> Reader::escape(std::string& out) {
  ++pos_;  // backslash
  if (at_end()) return fail("EOF while parsing a string");
  char c = peek();
  ++pos_;
  switch (c) {
    case '"':
      out.push_back('"');
      return {};
    case '\\':
      out.push_back('\\');
      return {};
    case '/':
      out.push_back('/');
      return {};
    case 'b':
      out.push_back('\b');
      return {};
    case 'f':
      out.push_back('\f');
      return {};
    case 'n':
      out.push_back('\n');
      return {};
    case 'r':
      out.push_back('\r');
      return {};
    case 't':
      out.push_back('\t');
      return {};
    case 'u':
      return unicode_escape(out);
    default:
      break;
  }
  if (!json5()) {
    // The error points at the character after the backslash.
    --pos_;
    return fail("invalid escape");
  }
  return json5_escape(c, out);
}

std::expected<void, ReadError> Reader::json5_escape(char c, std::string& out) {
  switch (c) {
    case '\'':
      out.push_back('\'');
      return {};
    case 'v':
      out.push_back('\v');
      return {};
    // A backslash before a line break adds nothing, so the string continues on the next line; \r\n
    // counts as one break.
    case '\n':
      return {};  // line continuation
    case '\r':
      if (!at_end() && peek() == '\n') ++pos_;
      return {};
    case '0':
      // \0 followed by a digit, as in \01, is refused.
      if (!at_end() && is_digit(peek())) return fail("invalid escape");
      out.push_back('\0');
      return {};
    case 'x': {
      if (pos_ + 2 > s_.size() || !is_hex(s_[pos_]) || !is_hex(s_[pos_ + 1])) {
        return fail("invalid escape");
      }
      // The two digits give a code point up to 0xFF, written as UTF-8: \xE9 adds the bytes C3 A9.
      append_utf8(out, static_cast<char32_t>(hex_value(s_[pos_]) * 16 + hex_value(s_[pos_ + 1])));
      pos_ += 2;
      return {};
    }
    default:
      break;
  }
  // Escapes \1 to \9 are refused; \0 before a digit was refused above.
  if (is_digit(c)) {
    --pos_;
    return fail("invalid escape");
  }
  // Any other character stands for itself; U+2028/U+2029 after a backslash continue the line.
  --pos_;
  // Stepped back so the whole character after the backslash is decoded, which means a multi-byte
  // one is copied in full.
  Decoded d = decode_utf8(s_, pos_);
  if (d.length == 0) return fail("invalid UTF-8");
  if (d.cp != 0x2028 && d.cp != 0x2029) out.append(s_.data() + pos_, d.length);
  pos_ += d.length;
  return {};
}

std::expected<Token, ReadError> Reader::parse_json_number(Token token) {
  size_t start = pos_;
  bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end()) return fail("EOF while parsing a value");
  // A leading zero must stand alone: "0" and "0.5" read, but "01" fails.
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail("invalid number");
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return fail("invalid number");
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    // A point needs a digit after it, so "1." and "1.e5" fail.
    if (at_end() || !is_digit(peek()))
      return at_end() ? fail("EOF while parsing a value") : fail("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end() || !is_digit(peek()))
      return at_end() ? fail("EOF while parsing a value") : fail("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  std::string_view number = s_.substr(start, pos_ - start);
  // Whole numbers: "9223372036854775807" is an integer, "9223372036854775808" through
  // "18446744073709551615" are unsigned, and larger ones fail from_chars and read as floating.
  if (integral) {
    if (!negative) {
      uint64_t u = 0;
      auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), u);
      if (ec == std::errc()) {
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return integer_token(token, static_cast<int64_t>(u));
        }
        return unsigned_token(token, u);
      }
    } else if (number != "-0") {
      // "-0" is kept out so that it reads as floating -0.0 with its sign. A negative below -2^63
      // fails from_chars and reads as floating.
      int64_t i = 0;
      auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), i);
      if (ec == std::errc()) return integer_token(token, i);
    }
  }
  // A literal beyond double range reads as infinity; callers that hold it decide.
  return floating_token(token, read_float(number).value);
}

std::expected<Token, ReadError> Reader::parse_json5_number(Token token) {
  size_t start = pos_;
  bool negative = false;
  bool has_sign = false;
  // A sign may precede every JSON5 number form, Infinity, NaN and hexadecimal included.
  if (peek() == '+' || peek() == '-') {
    has_sign = true;
    negative = peek() == '-';
    ++pos_;
  }
  if (at_end()) return fail("EOF while parsing a value");
  auto word = [&](std::string_view w) { return s_.substr(pos_, w.size()) == w; };
  if (word("Infinity")) {
    pos_ += 8;
    double inf = std::numeric_limits<double>::infinity();
    return floating_token(token, negative ? -inf : inf);
  }
  // The sign of NaN is dropped: "-NaN" reads as NaN.
  if (word("NaN")) {
    pos_ += 3;
    return floating_token(token, std::numeric_limits<double>::quiet_NaN());
  }
  if (peek() == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
    pos_ += 2;
    return hex_number(token, has_sign, negative);
  }
  size_t digits_start = pos_;
  bool int_digits = false;
  // A leading zero must stand alone. Either side of the point may be empty but not both, so ".5"
  // and "5." read while "." fails.
  if (!at_end() && peek() == '0') {
    ++pos_;
    int_digits = true;
    if (!at_end() && is_digit(peek())) return fail("invalid number");
  } else {
    while (!at_end() && is_digit(peek())) ++pos_, int_digits = true;
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    bool frac_digits = false;
    while (!at_end() && is_digit(peek())) ++pos_, frac_digits = true;
    if (!int_digits && !frac_digits) return fail("invalid number");
  } else if (!int_digits) {
    return fail("invalid number");
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end() || !is_digit(peek())) return fail("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  // `digits` leaves out the sign, which is applied below.
  std::string_view digits = s_.substr(digits_start, pos_ - digits_start);
  if (integral) {
    uint64_t u = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
    constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
    // A negative magnitude may reach 2^63, so "-9223372036854775808" becomes the smallest int64
    // through 0 - u. "-0" gives the integer 0 here, unlike in strict JSON.
    if (ec == std::errc() && (negative ? u <= kMaxPositive + 1 : u <= kMaxPositive)) {
      return integer_token(token, negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u));
    }
    // The config rule fails any whole decimal outside int64, reporting it at the token's first
    // character.
    if (numbers_ == Json5Numbers::config) return fail_at("number out of range", start);
    // In lenient mode a positive whole number up to 2^64-1 is unsigned; anything else out of range
    // falls through to floating.
    if (ec == std::errc() && !negative) return unsigned_token(token, u);
  }
  std::string number(digits);
  // The sign is put back for read_float; a '+' is simply dropped.
  if (negative) number.insert(number.begin(), '-');
  Float f = read_float(number);
  // Under the config rule only overflow to infinity fails; underflow toward zero is accepted.
  if (f.out_of_range && numbers_ == Json5Numbers::config) {
    return fail_at("number out of range", start);
  }
  return floating_token(token, f.value);
}

std::expected<Token, ReadError> Reader::hex_number(Token token, bool has_sign, bool negative) {
  // Errors point at the token's start, which is the sign or the leading 0.
  size_t start = token.begin;
  size_t digits_start = pos_;
  uint64_t value = 0;
  bool overflow = false;
  double approx = 0;
  while (!at_end() && is_hex(peek())) {
    // A non-zero top nibble means this digit pushes bits past 64, so exactness is lost. `approx`
    // keeps the magnitude as a double, so 0x10000000000000000 (17 digits) reads as floating 2^64
    // in lenient mode. Leading zeros never set the flag.
    if (value >> 60) overflow = true;
    value = (value << 4) | static_cast<uint64_t>(hex_value(peek()));
    approx = approx * 16 + hex_value(peek());
    ++pos_;
  }
  if (pos_ == digits_start) return fail("invalid number");
  if (numbers_ == Json5Numbers::config) {
    if (has_sign) return fail_at("signed hexadecimal number", start);
    // The config rule holds hexadecimals only up to 0xFFFFFFFF, as integers. "+0x1" fails too,
    // since has_sign covers either sign.
    if (overflow || value > 0xFFFFFFFFu) return fail_at("number out of range", start);
    return integer_token(token, static_cast<int64_t>(value));
  }
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (overflow) return floating_token(token, negative ? -approx : approx);
  if (negative) {
    // -0x8000000000000000 becomes the smallest int64; a larger negative magnitude falls to
    // floating.
    if (value <= kMaxPositive + 1) return integer_token(token, static_cast<int64_t>(0 - value));
    return floating_token(token, -approx);
  }
  if (value <= kMaxPositive) return integer_token(token, static_cast<int64_t>(value));
  return unsigned_token(token, value);
}

// Builds a Value tree by recursion, one call per container level, so open's kMaxDepth check bounds
// its depth. A container spans from its opening to its closing bracket; a scalar spans to
// reader.last_read().
std::expected<Value, ReadError> read_value(Reader& reader, const Token& token) {
  if (token.kind == Kind::array) {
    Array items;
    for (;;) {
      auto more = reader.next_item();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto next = reader.value();
      if (!next) return std::unexpected(next.error());
      auto item = read_value(reader, *next);
      if (!item) return item;
      items.push_back(std::move(*item));
    }
    Value v(std::move(items));
    v.set_span(token.begin, reader.last_close());
    return v;
  }
  if (token.kind == Kind::object) {
    Object members;
    for (;;) {
      auto more = reader.next_member();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // Copied before the value is read, because a nested object's keys replace what reader.key()
      // views.
      std::string key(reader.key());
      size_t key_end = reader.key_end();
      auto next = reader.value();
      if (!next) return std::unexpected(next.error());
      auto value = read_value(reader, *next);
      if (!value) return value;
      // Duplicate keys are all kept, in document order.
      members.push_back(Member{std::move(key), std::move(*value), key_end});
    }
    Value v(std::move(members));
    v.set_span(token.begin, reader.last_close());
    return v;
  }
  Value v = scalar_value(token);
  v.set_span(token.begin, reader.last_read());
  return v;
}

// Builds nlohmann::json directly from the token stream, using nlohmann's number classes rather
// than the reader's.
std::expected<nlohmann::json, ReadError> read_tree(Reader& reader, const Token& token) {
  switch (token.kind) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return token.boolean;
    case Kind::integer:
      // nlohmann's own reader holds what is not negative as unsigned, "-0" as the integer 0.
      if (token.integer >= 0) return static_cast<uint64_t>(token.integer);
      return token.integer;
    case Kind::unsigned_integer:
      return token.unsigned_integer;
    case Kind::floating:
      // Strict JSON reads "-0" as floating -0.0. The text is checked so that exactly "-0" becomes
      // the integer 0, while "-0.0" and "-0e0" stay floating.
      if (token.floating == 0 &&
          reader.text().substr(token.begin, reader.last_read() + 1 - token.begin) == "-0") {
        return int64_t{0};
      }
      return token.floating;
    case Kind::string:
      return std::string(token.string);
    case Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      for (;;) {
        auto more = reader.next_item();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto next = reader.value();
        if (!next) return std::unexpected(next.error());
        auto item = read_tree(reader, *next);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
    }
    case Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (;;) {
        auto more = reader.next_member();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        std::string key(reader.key());
        auto next = reader.value();
        if (!next) return std::unexpected(next.error());
        auto value = read_tree(reader, *next);
        if (!value) return value;
        // insert_or_assign makes a later duplicate replace the earlier value.
        members.insert_or_assign(std::move(key), std::move(*value));
      }
    }
  }
  // Reached only for a kind the cases above do not list.
  return nullptr;
}

namespace {

// The outermost object member by member, so that a failure can name the member it stopped in.
std::expected<nlohmann::json, ReadError> read_members(Reader& reader, std::string& member) {
  nlohmann::json out = nlohmann::json::object();
  auto& members = out.get_ref<nlohmann::json::object_t&>();
  for (;;) {
    // Cleared before each member, so a failure at a comma, a key or the closing brace names no
    // member, while a failure inside a value names its key.
    member.clear();
    auto more = reader.next_member();
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    member = reader.key();
    auto next = reader.value();
    if (!next) return std::unexpected(next.error());
    auto value = read_tree(reader, *next);
    if (!value) return value;
    members.insert_or_assign(member, std::move(*value));
  }
}

// Reads one value and then allows nothing but space after it. The result is the value, or the
// first error with its offset turned into line and column.
std::expected<Value, Error> run(std::string_view text, Dialect dialect, Json5Numbers numbers) {
  Reader reader(text, dialect, numbers);
  auto value = [&]() -> std::expected<Value, ReadError> {
    auto token = reader.value();
    if (!token) return std::unexpected(token.error());
    auto v = read_value(reader, *token);
    if (!v) return v;
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return v;
  }();
  if (value) return std::move(*value);
  Position at = position_of(text, value.error().offset);
  return std::unexpected(Error{std::move(value.error().message), at.line, at.column});
}

}  // namespace

std::expected<nlohmann::json, TreeError> parse_json_tree(std::string_view text,
                                                         LoneSurrogates lone_surrogates) {
  // Strict JSON only. The number mode is passed, but only the JSON5 number readers consult it.
  Reader reader(text, Dialect::json, Json5Numbers::lenient, lone_surrogates);
  std::string member;
  auto tree = [&]() -> std::expected<nlohmann::json, ReadError> {
    auto token = reader.value();
    if (!token) return std::unexpected(token.error());
    // A top-level object is read member by member so the member name can be tracked; any other
    // value leaves `member` empty.
    auto read =
        token->kind == Kind::object ? read_members(reader, member) : read_tree(reader, *token);
    if (!read) return read;
    // Cleared before finish, so trailing characters after the object are not blamed on its last
    // member.
    member.clear();
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return read;
  }();
  if (tree) return std::move(*tree);
  Position at = position_of(text, tree.error().offset);
  return std::unexpected(TreeError{Error{std::move(tree.error().message), at.line, at.column},
                                   tree.error().too_deep, std::move(member)});
}

std::expected<Value, Error> parse_json(std::string_view text) {
  return run(text, Dialect::json, Json5Numbers::lenient);
}

std::expected<Value, Error> parse_json5(std::string_view text, Json5Numbers numbers) {
  return run(text, Dialect::json5, numbers);
}

Position position_of(std::string_view text, size_t offset) {
  bool past_end = offset >= text.size();
  if (past_end) offset = text.size();
  Position at;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  at.column = offset - line_start + (past_end ? 0 : 1);
  return at;
}

}  // namespace lumtra::json
