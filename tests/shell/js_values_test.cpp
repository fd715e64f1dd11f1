#include "shell/js_values.hpp"

#include <gtest/gtest.h>

namespace lumtra::shell {
namespace {

using nlohmann::json;

// Script values as the page's message carries them. The one script context lives as long as the
// program: tearing a script engine down runs its own code under our sanitizers' checks.
class ScriptValues : public ::testing::Test {
 protected:
  ~ScriptValues() override {
    for (JSCValue* value : made_) g_object_unref(value);
  }

  JSCValue* value_of(const char* script) {
    static JSCContext* const context = jsc_context_new();
    JSCValue* value = jsc_context_evaluate(context, script, -1);
    made_.push_back(value);
    return value;
  }

 private:
  std::vector<JSCValue*> made_;
};

TEST_F(ScriptValues, ArgumentsAsObjectOrAsTheirJsonTextReadTheSame) {
  const char* object = "({items: [{key: 'a', n: 1.5, on: true, none: null}], text: '提示'})";
  const char* text =
      "JSON.stringify({items: [{key: 'a', n: 1.5, on: true, none: null}], text: '提示'})";
  json expected = {{"items", {{{"key", "a"}, {"n", 1.5}, {"on", true}, {"none", nullptr}}}},
                   {"text", "提示"}};
  EXPECT_EQ(arguments_of(value_of(object)), expected);
  EXPECT_EQ(arguments_in(value_of(text)), expected);
}

TEST_F(ScriptValues, ArgumentsThatAreNoObjectAreEmpty) {
  for (const char* script : {"'[1,2]'", "'\"text\"'", "'{\"a\":'", "''", "'null'"}) {
    EXPECT_EQ(arguments_in(value_of(script)), json::object()) << script;
  }
  for (const char* script : {"[1, 2]", "'text'", "null", "(() => 1)"}) {
    EXPECT_EQ(arguments_of(value_of(script)), json::object()) << script;
  }
}

TEST_F(ScriptValues, PropertiesJsonCannotHoldAreLeftOut) {
  EXPECT_EQ(arguments_of(value_of("({a: 1, b: undefined, f: () => 1})")), json({{"a", 1}}));
}

// Every page string reads whole and the same whichever way it came: as a property of the argument
// object (the page extension, the services) or inside the argument object's JSON text (the
// commands), where the page's JSON.stringify writes a lone surrogate as an escape.
TEST_F(ScriptValues, PageStringsReadWholeAndAlikeOnEveryPath) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string mega(1 << 20, 'x');
  struct Case {
    const char* string;  // a script expression
    std::string read;
  } cases[] = {
      {"'a,http://x/1\\u0000evil'", std::string("a,http://x/1\0evil", 17)},
      {"'\\u0000'", std::string(1, '\0')},
      {"'x\\ud800y'", "x" + r + "y"},
      {"'x\\udc00'", "x" + r},
      {"'\\udfff\\ud800'", r + r},
      {"'\\ud83d\\ude00 提示'", "\xF0\x9F\x98\x80 \xE6\x8F\x90\xE7\xA4\xBA"},
      {"'x'.repeat(1 << 20)", mega},
      {"'x'.repeat(1 << 20) + '\\ud800\\u0000'", mega + r + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    const std::string object = std::string("({content: ") + c.string + "})";
    const std::string text = "JSON.stringify(" + object + ")";
    const json expected = {{"content", c.read}};
    EXPECT_EQ(arguments_of(value_of(object.c_str())), expected) << c.string;
    EXPECT_EQ(arguments_in(value_of(text.c_str())), expected) << c.string;
  }
}

// Nothing nested deeper than the reader holds is built: the argument holding it is refused.
TEST_F(ScriptValues, ArgumentsNestedTooDeepAreRefusedByKey) {
  struct Case {
    const char* script;
    bool as_text;
  } cases[] = {
      {"'{\"a\":1,\"items\":' + '['.repeat(300000) + ']'.repeat(300000) + '}'", true},
      {"JSON.stringify({a: 1, items: JSON.parse('['.repeat(200) + ']'.repeat(200))})", true},
      {"({a: 1, items: JSON.parse('['.repeat(200) + ']'.repeat(200))})", false},
  };
  for (const auto& c : cases) {
    JSCValue* value = value_of(c.script);
    auto read = c.as_text ? arguments_in(value) : arguments_of(value);
    ASSERT_FALSE(read) << c.script;
    EXPECT_EQ(read.error().key, "items");
    EXPECT_TRUE(read.error().reason.starts_with("recursion limit exceeded at line 1 column "))
        << read.error().reason;
  }
  EXPECT_EQ(arguments_in(value_of("'[' .repeat(300000)")), json::object());
}

}  // namespace
}  // namespace lumtra::shell
