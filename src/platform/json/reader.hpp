// The reader behind both dialects, pulled value by value: callers that turn a text into their own
// records read it front to back without building a value tree first. `parse_json` and
// `parse_json5` build their trees with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/json/json.hpp"

namespace lumtra::json {

enum class Dialect { json, json5 };

struct ReadError {
  std::string message;
  size_t offset = 0;  // where reading stopped
  bool too_deep = false;
};

// One value as read: a whole scalar, or the opening bracket of an array or object.
struct Token {
  Kind kind = Kind::null;
  size_t begin = 0;  // offset of its first character
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  double floating = 0;
  // The decoded text of a string: a view into the text when it has no escapes, else into the
  // reader's own buffer, valid until the reader reads the next string.
  std::string_view string;
};

class Reader {
 public:
  Reader(std::string_view text, Dialect dialect, Json5Numbers numbers,
         LoneSurrogates lone_surrogates = LoneSurrogates::reject)
      : s_(text), dialect_(dialect), numbers_(numbers), lone_surrogates_(lone_surrogates) {}

  // The next value. For an array or object only its opening bracket is read; its content comes
  // from next_item or next_member.
  std::expected<Token, ReadError> value();
  // Inside the innermost open array: true when an element follows (read it with value()), false
  // once the closing bracket has been read.
  std::expected<bool, ReadError> next_item();
  // Inside the innermost open object: true when a member follows, its key in key() and key_end()
  // and the colon read (read its value with value()); false once the closing brace has been read.
  std::expected<bool, ReadError> next_member();
  std::string_view key() const { return key_; }  // valid until the next key is read
  size_t key_end() const { return key_end_; }    // offset of the key's last character
  // Reads past whatever is left of the arrays and objects open deeper than `depth`.
  std::expected<void, ReadError> close_to(int depth);
  // After the document's value: only white space (and, in JSON5, comments) may follow.
  std::expected<void, ReadError> finish();

  // A quick count of the elements of the array just opened, to reserve room by: strings and
  // comments are stepped over, nothing is checked, and 0 when the array does not close.
  size_t items_ahead() const;
  // How much of the text is still to be read.
  size_t bytes_left() const { return s_.size() - pos_; }

  std::string_view text() const { return s_; }
  int depth() const { return depth_; }
  // Offset of the closing bracket of the array or object closed last.
  size_t last_close() const { return last_close_; }
  // Offset of the last character read.
  size_t last_read() const { return pos_ - 1; }

 private:
  using Result = std::expected<Token, ReadError>;
  std::unexpected<ReadError> fail(std::string message) const;
  std::unexpected<ReadError> fail_at(std::string message, size_t offset) const;
  bool json5() const { return dialect_ == Dialect::json5; }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  std::expected<void, ReadError> skip_space();
  std::expected<void, ReadError> skip_comment();
  Result value_at(Token token);
  Result open(Token token);
  Result literal(std::string_view word, Token token);
  std::expected<bool, ReadError> next_element(char closer, const char* eof, const char* unexpected);
  std::expected<std::string_view, ReadError> parse_key();
  std::expected<std::string_view, ReadError> parse_identifier();
  std::expected<char32_t, ReadError> hex4();
  std::expected<void, ReadError> unicode_escape(std::string& out);
  std::expected<std::string_view, ReadError> parse_string(std::string& scratch);
  std::expected<void, ReadError> escape(std::string& out);
  std::expected<void, ReadError> json5_escape(char c, std::string& out);
  Result parse_json_number(Token token);
  Result parse_json5_number(Token token);
  Result hex_number(Token token, bool has_sign, bool negative);
  void close();

  std::string_view s_;
  size_t pos_ = 0;
  Dialect dialect_;
  Json5Numbers numbers_;
  LoneSurrogates lone_surrogates_;
  int depth_ = 0;
  std::array<uint8_t, kMaxDepth + 1> open_{};  // per open array or object, innermost last
  size_t last_close_ = 0;
  std::string_view key_;
  size_t key_end_ = 0;
  std::string key_scratch_;
  std::string string_scratch_;
};

// The rest of a value whose token was just read, as a tree (the whole value for a scalar).
std::expected<Value, ReadError> read_value(Reader& reader, const Token& token);

// The same as nlohmann::json (see parse_json_tree).
std::expected<nlohmann::json, ReadError> read_tree(Reader& reader, const Token& token);

// The reader's wording of a token, as describe() words a value.
std::string describe(const Token& token);

}  // namespace lumtra::json
