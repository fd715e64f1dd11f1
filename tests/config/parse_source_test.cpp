/*
 * Runs parse_source over whole configuration texts and checks its answer, written back through
 * write_source and cut to sites and lives, together with the diagnostic line it prints to standard
 * output; a success prints nothing. The table covers whole-line comments, CRLF, malformed UTF-8,
 * numbers that JSON5 refuses, and which error is reported when several are present. Further tests
 * choose the comment character and show how ext values are held. Others fork children under an
 * address-space limit to show that huge malformed lists fail with the usual message.
 */
#include "config/parse_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "config/write.hpp"

namespace lumtra::config {
namespace {

// Each parse failure in the table answers this message; what went wrong shows only in the printed
// line.
const std::string kFailure(kParseFailure);

struct Case {
  std::string name;
  std::string text;
  std::string outcome;       // the written Source's sites and lives, or the failure message
  std::string printed = "";  // the diagnostic line, when one is expected
};

// Only lives and sites are compared, so no expectation needs to spell out the other, optional
// fields of a source.
std::string sites_and_lives(const Source& s) {
  nlohmann::json w = write_source(s);
  return nlohmann::json{{"lives", w["lives"]}, {"sites", w["sites"]}}.dump();
}

const std::string kSite = R"({"key":"k","name":"n","type":0,"api":"a"})";
// kSite as written back: hide and playerType default to -1, quickSearch and searchable to 0, and
// every other absent field to null.
const std::string kSiteOut =
    R"({"api":"a","categories":null,"click":null,"filterable":null,"hide":-1,"jar":null,"key":"k","name":"n","playerType":-1,"playerUrl":null,"quickSearch":0,"searchable":0,"type":0})";

class ParseSource : public testing::TestWithParam<Case> {};

// Standard output is captured around the call alone, so the printed text expected is exactly the
// diagnostic with its line feed, or nothing.
TEST_P(ParseSource, GivesTheSourceOrTheFailure) {
  const Case& c = GetParam();
  testing::internal::CaptureStdout();
  auto source = parse_source(c.text);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(source ? sites_and_lives(*source) : source.error(), c.outcome);
  EXPECT_EQ(printed, c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSource,
    testing::Values(
        Case{"first_line_comment", "# hello\n{sites:[],lives:[]}", R"({"lives":[],"sites":[]})"},
        Case{"comment_between_members_leaves_trailing_comma",
             "{\"sites\":[],\n#x\n\"lives\":[],\n# end\n}", R"({"lives":[],"sites":[]})"},
        Case{"comment_runs_and_last_line_without_feed", "{sites:[],lives:[]}\n#a\n#b\n#c",
             R"({"lives":[],"sites":[]})"},
        Case{"indented_hash_is_not_a_comment", "{\"sites\":[],\"lives\":[]}\n  #x", kFailure,
             "json5.parse.error: Error(\"trailing characters\", line: 2, column: 3)\n"},
        Case{"crlf_comment_keeps_line_breaks", "{\"sites\":[],\r\n#x\r\n\"lives\":[]}",
             R"({"lives":[],"sites":[]})"},
        Case{"crlf_comment_line_structure_kept", "{\"sites\":[],\r\n#x\r\n\"lives\":[] x}",
             kFailure, "json5.parse.error: Error(\"expected `,` or `}`\", line: 2, column: 12)\n"},
        Case{
            "malformed_utf8_is_replaced", "{sites:[],lives:[{name:'a\xff'}]}",
            R"({"lives":[{"channels":null,"epg":null,"group":null,"name":"a�","type":null,"url":null}],"sites":[]})"},
        Case{"ext_beyond_double_fails_both",
             "{\"sites\":[{\"key\":\"k\",\"name\":\"n\",\"type\":1,\"api\":\"a\",\"ext\":1e400}],"
             "\"lives\":[]}",
             kFailure, "json5.parse.error: Error(\"number out of range\", line: 1, column: 58)\n"},
        Case{"json5_string_number",
             "#c\n{sites:[" + kSite.substr(0, kSite.size() - 1) + ",playerType:'1'}],lives:[]}",
             "{\"lives\":[],\"sites\":[" +
                 std::string(kSiteOut).replace(kSiteOut.find("\"playerType\":-1"), 15,
                                               "\"playerType\":1") +
                 "]}"},
        Case{"big_integer_only_json_reads", "{\"sites\":[],\"lives\":[],\"o\":9223372036854775808}",
             R"({"lives":[],"sites":[]})"},
        Case{"first_line_slash_comment_before_json_pass",
             "// head\n{\"sites\":[],\"lives\":[],\"o\":-0x1}", kFailure,
             "json5.parse.error: Error(\"expected `,` or `}`\", line: 2, column: 30)\n"},
        Case{"slash_comment_stripped_for_json_pass",
             "// head\n{\"sites\":[],\"lives\":[], // c\n\"o\":18446744073709551615}",
             R"({"lives":[],"sites":[]})"},
        Case{"blank_slash_inside_string_breaks_json_pass",
             "{\"sites\":[],\"lives\":[],\"o\":\"a //b\",\"p\":1e400}", kFailure,
             "json5.parse.error: Error(\"EOF while parsing a string\", line: 1, column: 29)\n"},
        Case{
            "urls_are_not_cut", "{\"sites\":[],\"lives\":[{\"url\":\"http://x/y\"}],\"o\":1e400}",
            R"({"lives":[{"channels":null,"epg":null,"group":null,"name":null,"type":null,"url":"http://x/y"}],"sites":[]})"},
        Case{"syntax_error_after_a_broken_record_is_the_one_reported",
             "{\"sites\":[],\"lives\":[5],\n\"x\":}", kFailure,
             "json5.parse.error: Error(\"expected value\", line: 2, column: 5)\n"},
        Case{"broken_record_reported_where_it_stands",
             "{\"sites\":[],\n\"lives\":[{\"name\":1}],\"o\":1e400}", kFailure,
             "json5.parse.error: Error(\"invalid type: integer `1`, expected a string\", line: 2, "
             "column: 18)\n"},
        Case{"missing_lives_names_the_field", "{\"sites\":[]}", kFailure,
             "json5.parse.error: Error(\"missing field `lives`\", line: 1, column: 12)\n"},
        Case{"missing_both_names_sites", "{}", kFailure,
             "json5.parse.error: Error(\"missing field `sites`\", line: 1, column: 2)\n"},
        Case{"trailing_text", "{\"sites\":[],\"lives\":[]} x", kFailure,
             "json5.parse.error: Error(\"trailing characters\", line: 1, column: 25)\n"},
        Case{"empty_text", "", kFailure,
             "json5.parse.error: Error(\"EOF while parsing a value\", line: 1, column: 0)\n"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// With '(' as the comment character, the answer is the pattern engine's own message rather than
// kFailure.
TEST(ParseSourceComment, SpecialCommentCharacterReportsTheEngine) {
  auto source = parse_source("{}", U'(');
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error(), "missing closing parenthesis");
}

TEST(ParseSourceComment, OtherCommentCharacter) {
  // Lines led by ';' at both ends, the last one without a line feed, are dropped as comments.
  auto source = parse_source(";x\n{sites:[],lives:[]}\n;y", U';');
  ASSERT_TRUE(source) << source.error();
}

// Only a text ext is ever read again (checks, rebasing); an object or array is held as the text it
// is written as, whatever it was read from.
TEST(ParseSource, ExtObjectsAreHeldAsTheirWrittenTextAndTextsAsValues) {
  auto source = parse_source(
      "{sites:[{key:'a',name:'n',type:1,api:'x',ext:{b:[1,{d:2,c:0x10}],a:'一',a:2}},"
      "{key:'b',name:'n',type:1,api:'x',ext:'./b.json'},"
      "{key:'c',name:'n',type:1,api:'x',ext:7}],lives:[]}");
  ASSERT_TRUE(source) << source.error();
  // The written text sorts keys, turns 0x10 into 16 and keeps the last of a repeated key: a:'一'
  // followed by a:2 gives a:2.
  EXPECT_EQ(source->sites[0].ext, Ext(json::Written{R"({"a":2,"b":[1,{"c":16,"d":2}]})"}));
  // ext_text answers null for any ext that is not a text.
  EXPECT_EQ(ext_text(source->sites[0].ext), nullptr);
  ASSERT_NE(ext_text(source->sites[1].ext), nullptr);
  EXPECT_EQ(*ext_text(source->sites[1].ext), "./b.json");
  EXPECT_EQ(source->sites[2].ext, Ext(nlohmann::json(7)));
  EXPECT_EQ(ext_text(source->sites[2].ext), nullptr);
  EXPECT_EQ(write_vod(source->sites[0])["ext"],
            nlohmann::json::parse(R"({"a":2,"b":[1,{"c":16,"d":2}]})"));
}

// The address space this process holds now, in bytes.
size_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // VmSize is given in kB, hence the factor of 1,024; a missing line gives 0.
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Whether parse_source answers the failure message for `text` in a child process whose address
// space may grow by only `headroom` bytes: a reservation beyond that fails the child.
bool fails_within(const std::string& text, size_t headroom) {
  pid_t child = fork();
  if (child == 0) {
    // The printed diagnostic is sent to /dev/null, away from the test's own output.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    // The limit is measured in the child after fork, so the headroom counts from what the child
    // already holds, the test text included.
    size_t limit = address_space_in_use() + headroom;
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    int code = 1;
    try {
      auto source = parse_source(text);
      code = !source && source.error() == kFailure ? 0 : 1;
    } catch (...) {
      // An exception, such as a failed allocation at the limit, exits with 2 and does not pass.
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The string is doubled, then trimmed: for ',' times 5 it grows to 1, 2, 4 and 8 and is cut to 5,
// so a 4 MB text takes about 22 appends.
std::string repeated(std::string_view piece, size_t times) {
  std::string out(piece);
  while (out.size() < piece.size() * times) out += out;
  out.resize(piece.size() * times);
  return out;
}

// Malformed lists of 1 to 4 MB: with room reserved for every element guessed ahead, or read into a
// tree to find the syntax error, each would ask for more than the child may take.
TEST(ParseSourceMalformed, LongListsFailWithTheMessageInLittleMemory) {
  constexpr size_t kHeadroom = size_t{96} << 20;
  // n is 1,048,576, so the comma lists run 1 MB, the numbers and channels 2 MB and the flags 4 MB,
  // against 96 MB of headroom.
  constexpr size_t n = size_t{1} << 20;
  const std::string commas = repeated(",", n);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sites_of_commas", "{\"sites\":[" + commas + "]}"},
      {"sites_of_commas_json5_comments", "# c\n{sites:[" + commas + "],\n# d\nlives:[]}"},
      {"sites_of_numbers", "{\"sites\":[" + repeated("1,", n) + "1]}"},
      {"sites_of_empty_objects", "{\"sites\":[" + repeated("{},", n / 2) + "{}]}"},
      {"lives_of_commas", "{\"sites\":[],\"lives\":[" + commas + "]}"},
      {"flags_of_commas", "{\"sites\":[],\"lives\":[],\"flags\":[" + repeated(",", 4 * n) + "]}"},
      {"channels_of_commas",
       "{\"sites\":[],\"lives\":[{\"channels\":[" + repeated(",", 2 * n) + "]}]}"},
  };
  for (const auto& [name, text] : cases) EXPECT_TRUE(fails_within(text, kHeadroom)) << name;
}

}  // namespace
}  // namespace lumtra::config
