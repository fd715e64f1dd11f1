/*
 * Tests the typed readers of Arguments and describe_found, which names a JSON value in rejection
 * texts. Each rejection reads "invalid args `name` for command `command`: ", then "invalid value"
 * or "invalid type", the found value as describe_found writes it, and the expected kind. A missing
 * or null argument reads as no value rather than as an error.
 */
#include "commands/arguments.hpp"

#include <gtest/gtest.h>

namespace lumtra::commands {
namespace {

using nlohmann::json;

struct U16Case {
  const char* args;
  std::optional<std::uint16_t> value;
  const char* rejection;  // empty when the value is read
};

class U16Test : public ::testing::TestWithParam<U16Case> {};

TEST_P(U16Test, ReadsOrRejects) {
  const U16Case& row = GetParam();
  json object = json::parse(row.args);
  auto read = Arguments("parse_playlist", object).optional_u16("threads");
  // A non-empty rejection text marks a row that must fail.
  if (*row.rejection) {
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), row.rejection);
  } else {
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, row.value);
  }
}

// The rows cover both ends of the u16 range and the first values beyond each end, plus a float and
// a string that are rejected for their type rather than their value.
INSTANTIATE_TEST_SUITE_P(
    Threads, U16Test,
    ::testing::Values(
        U16Case{"{}", std::nullopt, ""}, U16Case{R"({"threads":null})", std::nullopt, ""},
        U16Case{R"({"threads":0})", 0, ""}, U16Case{R"({"threads":65535})", 65535, ""},
        U16Case{R"({"threads":65536})", std::nullopt,
                "invalid args `threads` for command `parse_playlist`: invalid value: integer "
                "`65536`, expected u16"},
        U16Case{R"({"threads":-1})", std::nullopt,
                "invalid args `threads` for command `parse_playlist`: invalid value: integer `-1`, "
                "expected u16"},
        U16Case{R"({"threads":2.5})", std::nullopt,
                "invalid args `threads` for command `parse_playlist`: invalid type: floating "
                "point `2.5`, expected u16"},
        U16Case{R"({"threads":"4"})", std::nullopt,
                "invalid args `threads` for command `parse_playlist`: invalid type: string "
                "\"4\", expected u16"}));

struct Found {
  const char* value;
  const char* description;
};

class DescribeTest : public ::testing::TestWithParam<Found> {};

TEST_P(DescribeTest, NamesTheValueAsTheReaderDoes) {
  EXPECT_EQ(describe_found(json::parse(GetParam().value)), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DescribeTest,
    ::testing::Values(Found{"null", "null"}, Found{"false", "boolean `false`"},
                      Found{"18446744073709551615", "integer `18446744073709551615`"},
                      Found{"0.0001", "floating point `0.0001`"},
                      Found{"1e21", "floating point `1000000000000000000000.0`"},
                      Found{"-2.0", "floating point `-2.0`"},
                      Found{R"("a\"b\n\u0001中")", R"(string "a\"b\n\u{1}中")"},
                      Found{"[1]", "sequence"}, Found{R"({"a":1})", "map"}));

TEST(Arguments, BooleanAndTextListRejections) {
  json object = json::parse(R"({"quickMode":1,"urls":["a",null],"items":{}})");
  Arguments live("live_connectivity", object);
  EXPECT_EQ(live.optional_bool("quickMode").error(),
            "invalid args `quickMode` for command `live_connectivity`: invalid type: integer `1`, "
            "expected a boolean");
  // An absent boolean reads as no value, not as false.
  EXPECT_EQ(live.optional_bool("checkM3U8").value(), std::nullopt);
  // One null entry rejects the whole list, and a map in place of a list is named by its kind.
  EXPECT_EQ(live.text_list("urls").error(),
            "invalid args `urls` for command `live_connectivity`: invalid type: null, expected a "
            "string");
  EXPECT_EQ(live.text_list("items").error(),
            "invalid args `items` for command `live_connectivity`: invalid type: map, expected a "
            "sequence");
}

}  // namespace
}  // namespace lumtra::commands
