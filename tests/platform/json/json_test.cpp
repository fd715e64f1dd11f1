/*
 * Checks the readers for strict JSON, JSON5 and JSON5 with config number rules, and the reader
 * that builds an nlohmann::json tree. Number tests map each parse result to a class-and-value
 * text, then compare that text per dialect. Further tests cover JSON5 syntax, duplicate keys kept
 * in document order, value spans, error line and column, and a nesting limit that refuses input
 * instead of overflowing. They also cover lone-surrogate replacement, float and value wording, and
 * the JSON5 suite files read by extension.
 */
#include "platform/json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumtra::json {
namespace {

// The class and value of a one-number document, or the error message.
std::string number_class(const std::expected<Value, Error>& v) {
  // The "error: " prefix lets a check accept any failure by comparing only the first seven
  // characters.
  if (!v) return "error: " + v.error().message;
  switch (v->kind()) {
    case Kind::integer:
      return "i64 " + std::to_string(v->as_int());
    case Kind::unsigned_integer:
      return "u64 " + std::to_string(v->as_uint());
    case Kind::floating:
      return "f64 " + float_text(v->as_double());
    default:
      return "other";
  }
}

// Expected number_class text for strict JSON, config JSON5 and default JSON5; an empty field
// accepts any error.
struct NumberRow {
  std::string token, json, json5_config, json5_lenient;
};

TEST(Numbers, ClassesPerDialect) {
  const std::string kSyntax = "error: ";
  // Past the int64 maximum, strict JSON and default JSON5 move to u64 and then to f64, while the
  // config rule refuses anything outside int64 as out of range. "-0" is a float only in strict
  // JSON. Config JSON5 also refuses hex above 0xFFFFFFFF and signed hex.
  NumberRow rows[] = {
      {"5", "i64 5", "i64 5", "i64 5"},
      {"-0", "f64 -0.0", "i64 0", "i64 0"},
      {"+5", "", "i64 5", "i64 5"},
      {"9223372036854775807", "i64 9223372036854775807", "i64 9223372036854775807",
       "i64 9223372036854775807"},
      {"9223372036854775808", "u64 9223372036854775808", "error: number out of range",
       "u64 9223372036854775808"},
      {"18446744073709551616", "f64 18446744073709551616.0", "error: number out of range",
       "f64 18446744073709551616.0"},
      {"-9223372036854775808", "i64 -9223372036854775808", "i64 -9223372036854775808",
       "i64 -9223372036854775808"},
      {"-9223372036854775809", "f64 -9223372036854775808.0", "error: number out of range",
       "f64 -9223372036854775808.0"},
      {"1.0", "f64 1.0", "f64 1.0", "f64 1.0"},
      {"1e2", "f64 100.0", "f64 100.0", "f64 100.0"},
      {"1e400", "f64 inf", "error: number out of range", "f64 inf"},
      {"1e-400", "f64 0.0", "f64 0.0", "f64 0.0"},
      {"0x1F", "", "i64 31", "i64 31"},
      {"0XFFFFFFFF", "", "i64 4294967295", "i64 4294967295"},
      {"0x100000000", "", "error: number out of range", "i64 4294967296"},
      {"-0x1", "", "error: signed hexadecimal number", "i64 -1"},
      {"+0x1", "", "error: signed hexadecimal number", "i64 1"},
      {".5", "", "f64 0.5", "f64 0.5"},
      {"5.", "", "f64 5.0", "f64 5.0"},
      {"-Infinity", "", "f64 -inf", "f64 -inf"},
      {"NaN", "", "f64 NaN", "f64 NaN"},
      {"01", "", "", ""},
      {"0x", "", "", ""},
      {".", "", "", ""},
      {"1e", "", "", ""},
  };
  for (const NumberRow& r : rows) {
    // Every row is read three times, and the token and dialect label each failure.
    auto check = [&](const std::expected<Value, Error>& v, const std::string& expected,
                     const char* dialect) {
      std::string got = number_class(v);
      if (expected.empty()) {
        EXPECT_EQ(got.substr(0, 7), "error: ") << r.token << " " << dialect;
      } else {
        EXPECT_EQ(got, expected) << r.token << " " << dialect;
      }
    };
    check(parse_json(r.token), r.json, "JSON");
    check(parse_json5(r.token, Json5Numbers::config), r.json5_config, "JSON5 config");
    check(parse_json5(r.token), r.json5_lenient, "JSON5");
  }
}

TEST(Numbers, ConfigRuleFailsAnywhereInTheDocument) {
  // The out-of-range hex sits two levels deep, so the config rule is applied to every number, not
  // only a top-level one.
  EXPECT_FALSE(parse_json5("{a: [1, {b: 0x1ffffffff}]}", Json5Numbers::config));
  EXPECT_TRUE(parse_json5("{a: [1, {b: 0x1ffffffff}]}"));
}

TEST(Json5, FormsOfTheStandard) {
  // One document gathers JSON5-only forms: a leading byte-order mark, both comment styles, quoted
  // and unquoted keys, escapes in a key, a line continuation, \x, \v and \0 escapes, and trailing
  // commas.
  auto v = parse_json5(
      "\xEF\xBB\xBF// line\n{ /* block */ unquoted: 'single \\' \"', $_k\\u0041: 1,"
      " \"a\\\nb\": '\\x41\\v\\0', 'c': [1,2,],\xC2\xA0\xE2\x80\xA8 t: true, n: null,}");
  ASSERT_TRUE(v) << debug_form(v.error());
  const Object& m = v->members();
  // Six members: unquoted, $_kA, ab, c, t and n.
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0].key, "unquoted");
  EXPECT_EQ(m[0].value.as_string(), "single ' \"");
  EXPECT_EQ(m[1].key, "$_kA");
  EXPECT_EQ(m[2].key, "ab");
  // Built with an explicit length of 3 because the value holds a NUL byte.
  EXPECT_EQ(m[2].value.as_string(), std::string("A\v\0", 3));
  // The trailing comma in [1,2,] adds no item.
  EXPECT_EQ(m[3].value.items().size(), 2u);
}

TEST(Json5, IdentifierKeysTakeUnicodeLetters) {
  auto v = parse_json5("{ ümlåût: 1, sig\\u03A3ma: 2 }");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->members()[0].key, "ümlåût");
  EXPECT_EQ(v->members()[1].key, "sigΣma");
  // A key may not begin with a digit or contain '-'.
  EXPECT_FALSE(parse_json5("{ 1a: 1 }"));
  EXPECT_FALSE(parse_json5("{ a-b: 1 }"));
}

TEST(Json, RejectsWhatOnlyJson5Allows) {
  // Each text is valid JSON5 but not JSON.
  for (std::string text : {"{a:1}", "{'a':1}", "[1,]", "{\"a\":1,}", "// c\n1", "1 /* c */",
                           "\"\\x41\"", "\"a\\\nb\"", "\"\t\"", "\v1", "Infinity"}) {
    EXPECT_FALSE(parse_json(text)) << text;
    EXPECT_TRUE(parse_json5(text)) << text;
  }
}

TEST(Value, MembersKeepDocumentOrderAndDuplicates) {
  // Both readers keep all three members in order. to_nlohmann folds them into an nlohmann object,
  // whose default keys are sorted, so "a" is printed first.
  for (auto v : {parse_json(R"({"b":1,"a":2,"b":3})"), parse_json5("{b:1,a:2,b:3}")}) {
    ASSERT_TRUE(v);
    const Object& m = v->members();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].key + m[1].key + m[2].key, "bab");
    EXPECT_EQ(to_nlohmann(*v).dump(), R"({"a":2,"b":3})");  // the last duplicate wins
  }
}

TEST(Value, SpansAndKeyEnds) {
  // Offsets index the text: key_end is 6, the closing quote of "k"; the value runs from 9 ('[') to
  // 14 (']'), end inclusive; the root ends at 16, size 17 minus one.
  std::string text = "{\n  \"k\": [1, 2]\n}";
  auto v = parse_json(text);
  ASSERT_TRUE(v);
  const Member& m = v->members()[0];
  EXPECT_EQ(text[m.key_end], '"');
  EXPECT_EQ(text[m.value.begin()], '[');
  EXPECT_EQ(text[m.value.end()], ']');
  EXPECT_EQ(v->end(), text.size() - 1);
}

TEST(Errors, CarryLineAndColumn) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"", R"(Error("EOF while parsing a value", line: 1, column: 0))"},
      {"{\n  \"a\" 1}", R"(Error("expected `:`", line: 2, column: 7))"},
      {"[1,\n2\n", R"(Error("EOF while parsing a list", line: 3, column: 0))"},
      {"\"a\nb\"",
       R"(Error("control character (\\u0000-\\u001F) found while parsing a string", line: 1, column: 3))"},
      {"[1] [2]", R"(Error("trailing characters", line: 1, column: 5))"},
      {"\"\\ud800\"", R"(Error("lone leading surrogate in hex escape", line: 1, column: 2))"},
      {"\"\xff\"", R"(Error("invalid UTF-8", line: 1, column: 2))"},
  };
  for (const Case& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(debug_form(v.error()), c.expected);
  }
}

TEST(Errors, DeepNestingIsRefusedNotOverflowed) {
  // Far more levels than the limit allows; both readers must answer with the limit message, while
  // 100 levels still read.
  std::string deep(100000, '[');
  EXPECT_EQ(parse_json(deep).error().message, "recursion limit exceeded");
  EXPECT_EQ(parse_json5(deep).error().message, "recursion limit exceeded");
  EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
}

// Texts as the page and the command driver send them, read straight into nlohmann::json.
TEST(Tree, ReadsWellFormedTextAsNlohmannParses) {
  // The numbers straddle the int64 and uint64 bounds, where nlohmann picks signed, unsigned or
  // float, so type name and both flags are compared besides the dump.
  const char* texts[] = {
      R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})",
      R"({"a":1,"a":2})",
      R"("\u0000\"\\\/\b\f\n\r\t")",
      R"("\ud83d\ude00 提示")",
      "0",
      "-0",
      "-0.0",
      "-1",
      "9223372036854775807",
      "9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.5",
      "1e2",
      " [ 1 , [ ] , { } ] ",
  };
  for (const char* text : texts) {
    auto read = parse_json_tree(text);
    ASSERT_TRUE(read) << text;
    nlohmann::json expected = nlohmann::json::parse(text);
    EXPECT_EQ(read->dump(), expected.dump()) << text;
    EXPECT_EQ(read->type_name(), expected.type_name()) << text;
    EXPECT_EQ(read->is_number_unsigned(), expected.is_number_unsigned()) << text;
    EXPECT_EQ(read->is_number_float(), expected.is_number_float()) << text;
  }
  // The tree reader is strict JSON, so a single-quoted string is refused like the malformed texts.
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "\"\xff\"", "1 2", "'a'"}) {
    EXPECT_FALSE(parse_json_tree(text)) << text;
  }
}

TEST(Tree, NestingIsBoundedAndTheOutermostMemberNamed) {
  // Builds `depth` levels of `{"k":` or `[` around a 0.
  auto nested = [](size_t depth, char open, char close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open == '{' ? "{\"k\":" : "[";
    text += "0";
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  struct Case {
    std::string text;
    bool read;
    std::string member;
  } cases[] = {
      {nested(kMaxDepth, '[', ']'), true, ""},
      {nested(kMaxDepth, '{', '}'), true, ""},
      {nested(kMaxDepth + 1, '[', ']'), false, ""},
      {nested(300000, '[', ']'), false, ""},
      {nested(300000, '{', '}'), false, "k"},
      {R"({"a":1,"items":)" + nested(kMaxDepth, '[', ']') + "}", false, "items"},
      {R"({"a":1,"items":)" + nested(kMaxDepth - 1, '[', ']') + "}", true, ""},
  };
  for (const auto& c : cases) {
    auto read = parse_json_tree(c.text);
    EXPECT_EQ(bool(read), c.read) << c.text.size();
    if (read) continue;
    EXPECT_TRUE(read.error().too_deep) << c.text.size();
    EXPECT_EQ(read.error().member, c.member) << c.text.size();
    EXPECT_EQ(read.error().error.message, "recursion limit exceeded");
  }
  // A syntax error leaves too_deep false, so callers can tell it from the depth limit.
  auto malformed = parse_json_tree(R"({"a":[1,}})");
  ASSERT_FALSE(malformed);
  EXPECT_FALSE(malformed.error().too_deep);
}

// A script's string may hold a lone surrogate, which its JSON.stringify writes as an escape.
TEST(Tree, LoneSurrogateEscapesReadAsReplacementWhenAsked) {
  const std::string r = "\xEF\xBF\xBD";
  // With replace, each lone surrogate, leading or trailing, becomes one r. A valid pair after a
  // lone lead still combines, and an escape after a lone lead is read normally.
  struct Case {
    const char* text;
    std::string read;
  } cases[] = {
      {R"("\ud800")", r},
      {R"("\udfff")", r},
      {R"("a\ud800b")", "a" + r + "b"},
      {R"("\ud800\ud800\udc00")", r + "\xF0\x90\x80\x80"},
      {R"("\ud800\u0041")", r + "A"},
      {R"("\udc00\ud800")", r + r},
      {R"("\ud800\n")", r + "\n"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    auto read = parse_json_tree(c.text, LoneSurrogates::replace);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->get<std::string>(), c.read) << c.text;
    // Without replace, both readers refuse any text holding a lone surrogate.
    if (c.read.find(r) != std::string::npos) {
      EXPECT_FALSE(parse_json_tree(c.text)) << c.text;
      EXPECT_FALSE(parse_json(c.text)) << c.text;
    }
  }
  // Replacement applies to object keys too.
  auto keyed = parse_json_tree(R"({"\udc00":1})", LoneSurrogates::replace);
  ASSERT_TRUE(keyed);
  EXPECT_EQ(*keyed, nlohmann::json({{r, 1}}));
  // A truncated escape stays a syntax error even with replace.
  EXPECT_FALSE(parse_json_tree(R"("\ud800\u12")", LoneSurrogates::replace));
}

TEST(Wording, FloatsAndStrings) {
  // float_text always writes a decimal point and uses fixed notation, so 1e-7 gives 0.0000001, and
  // it keeps the sign of -0.0.
  EXPECT_EQ(float_text(1.5), "1.5");
  EXPECT_EQ(float_text(-0.0), "-0.0");
  EXPECT_EQ(float_text(1e-7), "0.0000001");
  EXPECT_EQ(float_text(-INFINITY), "-inf");
  EXPECT_EQ(describe(Value(std::string("a\"\\\x01"))), R"(string "a\"\\\u{1}")");
  EXPECT_EQ(describe(Value(uint64_t{18446744073709551615u})), "integer `18446744073709551615`");
}

// Every case of the public JSON5 suite: .json and .json5 read as JSON5, .js and .txt do not;
// .json also reads as strict JSON.
TEST(Conformance, Json5Suite) {
  namespace fs = std::filesystem;
  // Counting the cases makes an empty or missing directory fail rather than pass with no checks.
  size_t cases = 0;
  for (const auto& entry : fs::recursive_directory_iterator(LUMTRA_TESTDATA "/json5")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".json" && ext != ".json5" && ext != ".js" && ext != ".txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Validity comes from the extension alone: .json and .json5 must read, .js and .txt must not.
    bool valid = ext == ".json" || ext == ".json5";
    EXPECT_EQ(parse_json5(text.str()).has_value(), valid) << entry.path();
    if (ext == ".json") {
      EXPECT_TRUE(parse_json(text.str())) << entry.path();
    }
    ++cases;
  }
  EXPECT_GT(cases, 0u);
}

}  // namespace
}  // namespace lumtra::json
