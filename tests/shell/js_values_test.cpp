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
  const char* text = "JSON.stringify({items: [{key: 'a', n: 1.5, on: true, none: null}], text: '提示'})";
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

}  // namespace
}  // namespace lumtra::shell
