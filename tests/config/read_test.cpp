/*
 * Checks the configuration's record readers against three sources of the same text: JSON5 text,
 * plain JSON text and an nlohmann::json value. For each text source, outcome also reads the record
 * straight from the text placed inside a whole configuration by read_source_text, and requires the
 * same result as reading the parsed tree, which keeps the streaming and tree readings in step. Row
 * tables give, for each source, the written record or one field of it, the failure message, or
 * "syntax" when that source cannot parse the text. The differences between columns are what the
 * sources allow differently: hex, signs, quoting, repeated keys and number ranges.
 */
#include "config/read.hpp"

#include <gtest/gtest.h>

#include "config/write.hpp"

namespace lumtra::config {
namespace {

// What reading `text` as one record gives in each source: the written record (or one field of
// it), the failure message, or "syntax" when the text is not that source's syntax at all. A text
// source is also read straight from the text, the record placed in a configuration, and must
// give the same.
template <class Record>
struct Reader {
  // Reads from a parsed JSON or JSON5 tree; the ReadingSource says which of the two it came from.
  std::expected<Record, std::string> (*from_text)(const json::Value&, ReadingSource);
  // Reads from an nlohmann::json value.
  std::expected<Record, std::string> (*from_value)(const nlohmann::json&);
  nlohmann::json (*write)(const Record&);
  std::string list;  // the configuration's list the record is placed in; none for a configuration
  // Takes the record back out of the configuration that in_source built around it.
  const Record& (*from_source)(const Source& source);
};

// Builds a configuration around one record, adding the required lists it lacks: with list "sites"
// and record R it gives {"lives":[],"sites":[R]}; with "parses" it gives
// {"sites":[],"lives":[],"parses":[R]}. An empty list name leaves the text as it is, for a whole
// configuration.
std::string in_source(const std::string& list, const std::string& record) {
  if (list.empty()) return record;
  std::string others = list == "sites"   ? R"("lives":[])"
                       : list == "lives" ? R"("sites":[])"
                                         : R"("sites":[],"lives":[])";
  return "{" + others + ",\"" + list + "\":[" + record + "]}";
}

template <class Record>
std::string tree_outcome(const Reader<Record>& r, const std::string& text, ReadingSource source,
                         const std::string& field) {
  std::expected<Record, std::string> record;
  if (source == ReadingSource::json_value) {
    // Parses without throwing; a discarded result marks text the JSON library refuses, reported as
    // "syntax".
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return "syntax";
    record = r.from_value(value);
  } else {
    // The JSON5 tree follows the configuration's number rules, which the Live rows show differ
    // from plain JSON.
    auto value = source == ReadingSource::json5_text
                     ? json::parse_json5(text, json::Json5Numbers::config)
                     : json::parse_json(text);
    if (!value) return "syntax";
    record = r.from_text(*value, source);
  }
  if (!record) return record.error();
  nlohmann::json written = r.write(*record);
  // `written` is not const, so asking for a field it lacks adds a null and dumps "null"; that is
  // how page_fields_dropped sees status gone.
  return (field.empty() ? written : written[field]).dump();
}

template <class Record>
std::string outcome(const Reader<Record>& r, const std::string& text, ReadingSource source,
                    const std::string& field) {
  std::string from_tree = tree_outcome(r, text, source, field);
  // A value has no text to stream, so only the text sources get the second reading.
  if (source != ReadingSource::json_value) {
    auto read = read_source_text(in_source(r.list, text), source);
    std::string streamed = "syntax";
    if (read) {
      nlohmann::json written = r.write(r.from_source(*read));
      streamed = (field.empty() ? written : written[field]).dump();
    } else if (from_tree != "syntax") {
      streamed = read.error().message;
    }
    EXPECT_EQ(streamed, from_tree) << "read straight from the text: " << text;
  }
  return from_tree;
}

struct Row {
  std::string name;
  std::string text;
  std::string field;  // compared field of the written record; empty: the whole record
  // The expected outcome in each source, in the order the tests read them: JSON5 text, JSON text,
  // nlohmann::json value.
  std::string json5, json, value;
};

// A failing row is printed as its text alone.
void PrintTo(const Row& row, std::ostream* os) { *os << row.text; }

std::string name_of(const testing::TestParamInfo<Row>& info) { return info.param.name; }

// The readers' wordings. The rows show that a kSoI field takes an integer or a string of digits,
// and a kNoN field takes null as well, while a non-empty string that is not digits gives kDigit.
const std::string kSoI = "data did not match any variant of untagged enum StringOrInt";
const std::string kNoN = "data did not match any variant of untagged enum NumericOrNull";
const std::string kDigit = "invalid digit found in string";

// A site with key, name and api set; `members` adds type and anything else, after a comma.
std::string vod(const std::string& members) {
  return R"({"key":"k","name":"n","api":"a",)" + members + "}";
}

// ---- Vod: number rules, defaults and the differences between sources ----

class VodRows : public testing::TestWithParam<Row> {};

// Digit strings take an optional sign and then digits only, within i32: "+007" gives 7, while "
// 12" and "12.0" fail, and "99999999999x" reports the overflow before the bad digit. A number
// outside i32 fails as kSoI, not as a range error. JSON5-only forms (+5, hex, single quotes) are
// syntax elsewhere, and 0x80000000 is out of range even in JSON5. -0 reads as 0 in JSON5 and as a
// value, but fails as JSON text.
TEST_P(VodRows, ReadAlikeExceptWhereTheSourcesDiffer) {
  const Row& row = GetParam();
  // read_vod is named twice; each pointer member takes the overload that matches its own
  // signature.
  Reader<Vod> r{read_vod, read_vod, write_vod, "sites",
                [](const Source& s) -> const Vod& { return s.sites[0]; }};
  EXPECT_EQ(outcome(r, row.text, ReadingSource::json5_text, row.field), row.json5) << "JSON5";
  EXPECT_EQ(outcome(r, row.text, ReadingSource::json_text, row.field), row.json) << "JSON";
  EXPECT_EQ(outcome(r, row.text, ReadingSource::json_value, row.field), row.value) << "value";
}

// searchable takes no float, boolean or null, and defaults to 0. playerType "" gives null, while
// an absent one gives -1. An integer above 64 bits anywhere is syntax in JSON5 only, and ext
// objects keep 64-bit integers and sorted keys in JSON. A repeated own field fails both text
// readings; a repeated unknown one does not. Fifteen array elements read in JSON5 but fail as JSON
// text and as a value.
INSTANTIATE_TEST_SUITE_P(
    Vod, VodRows,
    testing::Values(
        Row{"type_digits", vod(R"("type":"12")"), "type", "12", "12", "12"},
        Row{"type_escaped_digits", vod(R"("type":"\u0031\u0032")"), "type", "12", "12", "12"},
        Row{"type_leading_blank", vod(R"("type":" 12")"), "type", kDigit, kDigit, kDigit},
        Row{"type_empty", vod(R"("type":"")"), "type", "cannot parse integer from empty string",
            "cannot parse integer from empty string", "cannot parse integer from empty string"},
        Row{"type_signed_digits", vod(R"("type":"-12")"), "type", "-12", "-12", "-12"},
        Row{"type_plus_digits", vod(R"("type":"+007")"), "type", "7", "7", "7"},
        Row{"type_sign_alone", vod(R"("type":"-")"), "type", kDigit, kDigit, kDigit},
        Row{"type_decimal_string", vod(R"("type":"12.0")"), "type", kDigit, kDigit, kDigit},
        Row{"type_too_large_string", vod(R"("type":"2147483648")"), "type",
            "number too large to fit in target type", "number too large to fit in target type",
            "number too large to fit in target type"},
        Row{"type_too_small_string", vod(R"("type":"-2147483649")"), "type",
            "number too small to fit in target type", "number too small to fit in target type",
            "number too small to fit in target type"},
        Row{"type_overflow_before_bad_digit", vod(R"("type":"99999999999x")"), "type",
            "number too large to fit in target type", "number too large to fit in target type",
            "number too large to fit in target type"},
        Row{"type_too_large_number", vod(R"("type":2147483648)"), "type", kSoI, kSoI, kSoI},
        Row{"type_smallest", vod(R"("type":-2147483648)"), "type", "-2147483648", "-2147483648",
            "-2147483648"},
        Row{"type_missing", R"({"key":"k","name":"n","api":"a"})", "", "missing field `type`",
            "missing field `type`", "missing field `type`"},
        Row{"type_null", vod(R"("type":null)"), "", kSoI, kSoI, kSoI},
        Row{"type_negative_zero", vod(R"("type":-0)"), "type", "0", kSoI, "0"},
        Row{"type_plus_number", vod(R"("type":+5)"), "type", "5", "syntax", "syntax"},
        Row{"type_hex", vod(R"("type":0x10)"), "type", "16", "syntax", "syntax"},
        Row{"type_hex_above_i32", vod(R"("type":0x80000000)"), "type", kSoI, "syntax", "syntax"},
        Row{"type_single_quoted", vod(R"("type":'12')"), "type", "12", "syntax", "syntax"},
        Row{"searchable_float", vod(R"("type":1,"searchable":1.0)"), "", kSoI, kSoI, kSoI},
        Row{"searchable_true", vod(R"("type":1,"searchable":true)"), "", kSoI, kSoI, kSoI},
        Row{"searchable_null", vod(R"("type":1,"searchable":null)"), "", kSoI, kSoI, kSoI},
        Row{"searchable_absent", vod(R"("type":1)"), "searchable", "0", "0", "0"},
        Row{"player_type_empty_string", vod(R"("type":1,"playerType":"")"), "playerType", "null",
            "null", "null"},
        Row{"player_type_zero_string", vod(R"("type":1,"playerType":"0")"), "playerType", "0", "0",
            "0"},
        Row{"player_type_zero", vod(R"("type":1,"playerType":0)"), "playerType", "0", "0", "0"},
        Row{"player_type_null", vod(R"("type":1,"playerType":null)"), "playerType", "null", "null",
            "null"},
        Row{"player_type_absent", vod(R"("type":1)"), "playerType", "-1", "-1", "-1"},
        Row{"player_type_letter", vod(R"("type":1,"playerType":"a")"), "", kDigit, kDigit, kDigit},
        Row{"player_type_true", vod(R"("type":1,"playerType":true)"), "", kNoN, kNoN, kNoN},
        Row{"hide_absent_and_filterable_absent", vod(R"("type":1)"), "hide", "-1", "-1", "-1"},
        Row{"beyond_64_bits_elsewhere", vod(R"("type":1,"o":18446744073709551616)"), "type",
            "syntax", "1", "1"},
        Row{"ext_null_is_left_out", vod(R"("type":1,"ext":null)"), "",
            R"({"api":"a","categories":null,"click":null,"filterable":null,"hide":-1,"jar":null,"key":"k","name":"n","playerType":-1,"playerUrl":null,"quickSearch":0,"searchable":0,"type":1})",
            R"({"api":"a","categories":null,"click":null,"filterable":null,"hide":-1,"jar":null,"key":"k","name":"n","playerType":-1,"playerUrl":null,"quickSearch":0,"searchable":0,"type":1})",
            R"({"api":"a","categories":null,"click":null,"filterable":null,"hide":-1,"jar":null,"key":"k","name":"n","playerType":-1,"playerUrl":null,"quickSearch":0,"searchable":0,"type":1})"},
        Row{"ext_object_kept_whole",
            vod(R"("type":1,"ext":{"z":[1,null],"a":{"y":1.5,"b":18446744073709551615}})"), "ext",
            "syntax", R"({"a":{"b":18446744073709551615,"y":1.5},"z":[1,null]})",
            R"({"a":{"b":18446744073709551615,"y":1.5},"z":[1,null]})"},
        Row{"ext_json5_forms", vod(R"("type":1,"ext":{h:0xFF,s:'x'})"), "ext",
            R"({"h":255,"s":"x"})", "syntax", "syntax"},
        Row{"ext_beyond_double", vod(R"("type":1,"ext":[1e400])"), "", "syntax",
            "number out of range", "syntax"},
        Row{"text_field_number", vod(R"("type":1,"jar":5)"), "",
            "invalid type: integer `5`, expected a string",
            "invalid type: integer `5`, expected a string",
            "invalid type: integer `5`, expected a string"},
        Row{"list_field_map", vod(R"("type":1,"categories":{})"), "",
            "invalid type: map, expected a sequence", "invalid type: map, expected a sequence",
            "invalid type: map, expected a sequence"},
        Row{"string_wording_escapes", vod(R"("type":1,"categories":"a\"b\n")"), "",
            R"(invalid type: string "a\"b\n", expected a sequence)",
            R"(invalid type: string "a\"b\n", expected a sequence)",
            R"(invalid type: string "a\"b\n", expected a sequence)"},
        Row{"capital_key_is_not_key", R"({"Key":"k","name":"n","type":1,"api":"a"})", "",
            "missing field `key`", "missing field `key`", "missing field `key`"},
        // A JSON value holds each key once.
        Row{"own_key_twice", vod(R"("type":1,"key":"k")"), "key", "duplicate field `key`",
            "duplicate field `key`", R"("k")"},
        Row{"other_key_twice", vod(R"("type":1,"x":1,"x":2)"), "type", "1", "1", "1"},
        Row{"page_fields_dropped", vod(R"("type":1,"status":true,"features":[1])"), "status",
            "null", "null", "null"},
        Row{"array_form_13", R"(["k","n",1,"a",0,0,null,null,null,null,null,null,null])", "hide",
            "-1", "-1", "-1"},
        Row{"array_form_4", R"(["k","n",1,"a"])", "",
            "invalid length 7, expected struct Vod with 14 elements",
            "invalid length 7, expected struct Vod with 14 elements",
            "invalid length 7, expected struct Vod with 14 elements"},
        Row{"array_form_10", R"(["k","n",1,"a",0,0,null,null,null,null])", "",
            "invalid length 11, expected struct Vod with 14 elements",
            "invalid length 11, expected struct Vod with 14 elements",
            "invalid length 11, expected struct Vod with 14 elements"},
        Row{"array_form_15", R"(["k","n",1,"a",0,0,null,null,null,null,null,null,null,null,0])",
            "key", R"("k")", "trailing characters",
            "invalid length 15, expected fewer elements in array"},
        Row{"not_a_record", "null", "", "invalid type: null, expected struct Vod",
            "invalid type: null, expected struct Vod", "invalid type: null, expected struct Vod"}),
    name_of);

// ---- Live: the plain integer rule and its JSON5 conversion ----

class LiveRows : public testing::TestWithParam<Row> {};

// Live's type is a plain integer: strings, booleans, sequences and maps fail in every source.
// JSON5 converts any number to i32, cutting fractions toward zero (2.7 gives 2, -2.7 gives -2),
// holding values beyond the range at its ends (3000000000, 1e10, Infinity and 0xFFFFFFFF give
// 2147483647; -Infinity gives -2147483648) and turning NaN into 0. JSON text and values refuse
// fractions and out-of-range numbers, and cannot parse Infinity, NaN or hex at all.
TEST_P(LiveRows, ReadAlikeExceptWhereTheSourcesDiffer) {
  const Row& row = GetParam();
  Reader<Live> r{read_live, read_live, write_live, "lives",
                 [](const Source& s) -> const Live& { return s.lives[0]; }};
  EXPECT_EQ(outcome(r, row.text, ReadingSource::json5_text, row.field), row.json5) << "JSON5";
  EXPECT_EQ(outcome(r, row.text, ReadingSource::json_text, row.field), row.json) << "JSON";
  EXPECT_EQ(outcome(r, row.text, ReadingSource::json_value, row.field), row.value) << "value";
}

// A channel needs urls, though the list may be empty. In array form a third element is dropped in
// JSON5, while it gives trailing characters as JSON text and too many elements as a value. An
// empty object gives every field null.
INSTANTIATE_TEST_SUITE_P(
    Live, LiveRows,
    testing::Values(
        Row{"type_two", R"({"type":2})", "type", "2", "2", "2"},
        Row{"type_null", R"({"type":null})", "type", "null", "null", "null"},
        Row{"type_string", R"({"type":"2"})", "", R"(invalid type: string "2", expected i32)",
            R"(invalid type: string "2", expected i32)",
            R"(invalid type: string "2", expected i32)"},
        Row{"type_fraction", R"({"type":2.7})", "type", "2",
            "invalid type: floating point `2.7`, expected i32",
            "invalid type: floating point `2.7`, expected i32"},
        Row{"type_negative_fraction", R"({"type":-2.7})", "type", "-2",
            "invalid type: floating point `-2.7`, expected i32",
            "invalid type: floating point `-2.7`, expected i32"},
        Row{"type_beyond_i32", R"({"type":3000000000})", "type", "2147483647",
            "invalid value: integer `3000000000`, expected i32",
            "invalid value: integer `3000000000`, expected i32"},
        Row{"type_exponent", R"({"type":1e10})", "type", "2147483647",
            "invalid type: floating point `10000000000.0`, expected i32",
            "invalid type: floating point `10000000000.0`, expected i32"},
        Row{"type_infinity", R"({"type":Infinity})", "type", "2147483647", "syntax", "syntax"},
        Row{"type_negative_infinity", R"({"type":-Infinity})", "type", "-2147483648", "syntax",
            "syntax"},
        Row{"type_nan", R"({"type":NaN})", "type", "0", "syntax", "syntax"},
        Row{"type_hex", R"({"type":0xFFFFFFFF})", "type", "2147483647", "syntax", "syntax"},
        Row{"type_true", R"({"type":true})", "", "invalid type: boolean `true`, expected i32",
            "invalid type: boolean `true`, expected i32",
            "invalid type: boolean `true`, expected i32"},
        Row{"type_array", R"({"type":[]})", "", "invalid type: sequence, expected i32",
            "invalid type: sequence, expected i32", "invalid type: sequence, expected i32"},
        Row{"type_map", R"({"type":{}})", "", "invalid type: map, expected i32",
            "invalid type: map, expected i32", "invalid type: map, expected i32"},
        Row{"empty_object", "{}", "",
            R"({"channels":null,"epg":null,"group":null,"name":null,"type":null,"url":null})",
            R"({"channels":null,"epg":null,"group":null,"name":null,"type":null,"url":null})",
            R"({"channels":null,"epg":null,"group":null,"name":null,"type":null,"url":null})"},
        Row{"empty_array", "[]", "", "invalid length 0, expected struct Live with 6 elements",
            "invalid length 0, expected struct Live with 6 elements",
            "invalid length 0, expected struct Live with 6 elements"},
        Row{"channel_without_urls", R"({"channels":[{"name":"c"}]})", "", "missing field `urls`",
            "missing field `urls`", "missing field `urls`"},
        Row{"channel_empty_urls", R"({"channels":[{"name":"c","urls":[]}]})", "channels",
            R"([{"name":"c","urls":[]}])", R"([{"name":"c","urls":[]}])",
            R"([{"name":"c","urls":[]}])"},
        Row{"channel_extra_element", R"({"channels":[["c",[],"x"]]})", "channels",
            R"([{"name":"c","urls":[]}])", "trailing characters",
            "invalid length 3, expected fewer elements in array"}),
    name_of);

// ---- Parse, Rule, Ijk, Opt ----

TEST(ReadParse, TypeDefaultsAndArrayForms) {
  // Parse's type defaults to 0 when absent and takes a digit string; in array form, one or three
  // elements are too few, and url is required.
  struct Case {
    std::string text, expected;
  } cases[] = {
      {R"({"name":"p","url":"u"})", R"({"name":"p","type":0,"url":"u"})"},
      {R"({"name":"p","url":"u","type":"3","ext":"e"})",
       R"({"ext":"e","name":"p","type":3,"url":"u"})"},
      {R"(["p"])", "invalid length 2, expected struct Parse with 4 elements"},
      {R"(["p",1,"u"])", "invalid length 3, expected struct Parse with 4 elements"},
      {R"({"name":"p"})", "missing field `url`"},
  };
  Reader<Parse> r{read_parse, read_parse, write_parse, "parses",
                  [](const Source& s) -> const Parse& { return (*s.parses)[0]; }};
  for (const Case& c : cases) {
    for (auto source :
         {ReadingSource::json5_text, ReadingSource::json_text, ReadingSource::json_value}) {
      EXPECT_EQ(outcome(r, c.text, source, ""), c.expected) << c.text;
    }
  }
}

TEST(ReadRule, EmptyObjectGivesAllNone) {
  Reader<Rule> r{read_rule, read_rule, write_rule, "rules",
                 [](const Source& s) -> const Rule& { return (*s.rules)[0]; }};
  // Every Rule field is optional; an empty object writes all five as null.
  EXPECT_EQ(outcome(r, "{}", ReadingSource::json_text, ""),
            R"({"host":null,"hosts":null,"name":null,"regex":null,"rule":null})");
}

TEST(ReadIjk, OptionsAreRead) {
  Reader<Ijk> r{read_ijk, read_ijk, write_ijk, "ijk",
                [](const Source& s) -> const Ijk& { return (*s.ijk)[0]; }};
  // A JSON5 category given as the text '4' is written back as the integer 4; in JSON text, a
  // missing category fails.
  EXPECT_EQ(outcome(r, R"({group:'g',options:[{category:'4',name:'n',value:'v'}]})",
                    ReadingSource::json5_text, ""),
            R"({"group":"g","options":[{"category":4,"name":"n","value":"v"}]})");
  EXPECT_EQ(outcome(r, R"({"group":"g","options":[{"name":"n","value":"v"}]})",
                    ReadingSource::json_text, ""),
            "missing field `category`");
}

// ---- Source ----

TEST(ReadSource, RequiredListsAndFailures) {
  // sites and lives are required lists, and null is not taken for an empty one; each element and
  // each optional text field is checked, and the optional lists stay null when absent.
  struct Case {
    std::string text, expected;
  } cases[] = {
      {R"({"sites":[],"lives":[]})",
       R"({"ads":null,"flags":null,"ijk":null,"lives":[],"parses":null,"rules":null,"sites":[],"warningText":null})"},
      {R"({"sites":[]})", "missing field `lives`"},
      {R"({})", "missing field `sites`"},
      {R"({"sites":null,"lives":[]})", "invalid type: null, expected a sequence"},
      {R"({"sites":[null],"lives":[]})", "invalid type: null, expected struct Vod"},
      {R"({"sites":[{"key":"k","name":"n","type":1}],"lives":[]})", "missing field `api`"},
      {"5", "invalid type: integer `5`, expected struct Source"},
      {R"({"sites":[],"lives":[],"spider":5})", "invalid type: integer `5`, expected a string"},
  };
  // With no list name, the text already is a configuration, and the record picked out is the whole
  // source.
  Reader<Source> r{read_source, read_source, write_source, "",
                   [](const Source& s) -> const Source& { return s; }};
  for (const Case& c : cases) {
    for (auto source :
         {ReadingSource::json5_text, ReadingSource::json_text, ReadingSource::json_value}) {
      EXPECT_EQ(outcome(r, c.text, source, ""), c.expected) << c.text;
    }
  }
}

TEST(ReadSource, FailurePositionPointsIntoTheText) {
  // The 5 sits on the second line, so a wrongly counted offset would point at some other
  // character.
  std::string text = "{\"sites\":[],\n \"lives\":[5]}";
  auto value = json::parse_json(text);
  ASSERT_TRUE(value);
  auto source = read_source_at(*value, ReadingSource::json_text);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().message, "invalid type: integer `5`, expected struct Live");
  // offset is a byte index into the original text, here the position of the 5.
  EXPECT_EQ(text[source.error().offset], '5');
}

// ---- Command items ----

TEST(ReadItems, FirstBrokenElementRejectsTheList) {
  auto items = nlohmann::json::parse(R"([{"key":"a","name":"n","type":1,"api":"x"},{"key":"b"}])");
  // The second element lacks name, so the whole list is refused with that element's message, even
  // though the first element is valid.
  EXPECT_EQ(read_vods(items).error(), "missing field `name`");
  EXPECT_EQ(read_vods(nlohmann::json::object()).error(), "invalid type: map, expected a sequence");
  // An empty array is an empty list, not a failure.
  EXPECT_EQ(read_lives(nlohmann::json::array()).value().size(), 0u);
  auto parses = read_parses(nlohmann::json::parse(R"([{"name":"p","url":"u"}])"));
  ASSERT_TRUE(parses);
  // Command items get the same defaults as configuration records: a parse without a type gets 0.
  EXPECT_EQ((*parses)[0].type, 0);
}

TEST(DescribeValue, ReaderWording) {
  struct Case {
    nlohmann::json value;
    std::string expected;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-5, "integer `-5`"},
      {18446744073709551615u, "integer `18446744073709551615`"},
      {1.5, "floating point `1.5`"},
      {2.0, "floating point `2.0`"},
      {1e21, "floating point `1000000000000000000000.0`"},
      {"x", "string \"x\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  // Floating-point values always show a fraction, so 2.0 stays "2.0" and 1e21 is written out in
  // digits; integers keep their full unsigned range; strings are quoted; arrays and objects are
  // named sequence and map, without their contents.
  for (const Case& c : cases) EXPECT_EQ(describe_value(c.value), c.expected);
}

}  // namespace
}  // namespace lumtra::config
