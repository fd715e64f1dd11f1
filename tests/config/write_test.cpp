/*
 * Checks the writers in config/write, using sources read by parse_source, which accepts unquoted
 * keys, single quotes and trailing commas. write_source builds an nlohmann::json object whose keys
 * come out in byte order. Absent fields are written as null, except a few (wallpaper, spider, a
 * site's ext) that are left out when unset. write_source_text builds the same text without
 * nlohmann::json and must match dump with replace error handling byte for byte.
 */
#include "config/write.hpp"

#include <gtest/gtest.h>

#include "config/parse_source.hpp"

namespace lumtra::config {
namespace {

TEST(WriteSource, KeysInByteOrderAndLeftOutFields) {
  // type arrives as the string '3' and is written as the number 3. Absent numbers get defaults:
  // playerType -1, quickSearch and searchable 0, parse type 0. ext keeps the int64 maximum and
  // 0.1, with keys sorted at every depth, so "A" comes before "b".
  auto source = parse_source(R"({
    warningText: 'w', lives: [{}], spider: './s.jar', ads: ['a'],
    sites: [{ name: 'n', key: 'k', api: 'x', type: '3', hide: null,
              ext: { b: { z: 1, a: 2 }, A: [9223372036854775807, 0.1] } }],
    parses: [{ url: 'u', name: 'p', ext: 'e' }],
    rules: [{}], ijk: [{ options: [{ value: 'v', name: 'n', category: 1 }], group: 'g' }],
  })");
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ(
      write_source(*source).dump(),
      R"({"ads":["a"],"flags":null,"ijk":[{"group":"g","options":[{"category":1,"name":"n","value":"v"}]}],)"
      R"("lives":[{"channels":null,"epg":null,"group":null,"name":null,"type":null,"url":null}],)"
      R"("parses":[{"ext":"e","name":"p","type":0,"url":"u"}],)"
      R"("rules":[{"host":null,"hosts":null,"name":null,"regex":null,"rule":null}],)"
      R"("sites":[{"api":"x","categories":null,"click":null,"ext":{"A":[9223372036854775807,0.1],"b":{"a":2,"z":1}},)"
      R"("filterable":null,"hide":null,"jar":null,"key":"k","name":"n","playerType":-1,"playerUrl":null,)"
      R"("quickSearch":0,"searchable":0,"type":3}],"spider":"./s.jar","warningText":"w"})");
}

TEST(WriteSource, EightKeysWithoutWallpaperAndSpider) {
  // Setting wallpaper and spider adds the two keys otherwise left out.
  EXPECT_EQ(write_source(Source{}).size(), 8u);
  Source full;
  full.wallpaper = "w";
  full.spider = "s";
  EXPECT_EQ(write_source(full).size(), 10u);
}

TEST(WriteVod, ThirteenKeysWithoutExt) {
  // Only key is set, and ext is absent rather than written as null.
  nlohmann::json written = write_vod(Vod{.key = "k"});
  EXPECT_EQ(written.size(), 13u);
  EXPECT_FALSE(written.contains("ext"));
}

TEST(WriteVod, LargeUnsignedAndFloatsInExtStayAsRead) {
  // The uint64 maximum and a double near the top of the range must come back without becoming
  // doubles or losing digits; the exponent is written in dump's form.
  auto source = parse_source(
      "{\"sites\":[{\"key\":\"k\",\"name\":\"n\",\"type\":1,\"api\":\"a\","
      "\"ext\":{\"u\":18446744073709551615,\"f\":1.25e300}}],\"lives\":[]}");
  ASSERT_TRUE(source);
  EXPECT_EQ(write_vod(source->sites[0])["ext"].dump(),
            R"({"f":1.25e+300,"u":18446744073709551615})");
}

// The text is written without nlohmann::json, so its strings must come out as nlohmann::json's
// would: the same escapes, and malformed UTF-8 replaced the same way.
TEST(WriteSourceText, StringsAsNlohmannWritesThem) {
  using namespace std::string_literals;
  // Covers escapes, raw control bytes including NUL (hence the s literal), multibyte UTF-8, and
  // three kinds of malformed UTF-8.
  const std::string texts[] = {
      "plain",
      "quote \" backslash \\ slash /",
      "controls \b\f\n\r\t \x01 \x1f \x7f \0 end"s,
      "中文 ümlåût 😀",
      "bad \xff byte",
      "cut \xe4\xb8 sequence",
      "surrogate \xed\xa0\x80 bytes",
  };
  for (const std::string& text : texts) {
    Source source;
    source.wallpaper = text;
    // Replace mode writes U+FFFD for invalid UTF-8 instead of throwing; write_source_text must do
    // the same.
    std::string quoted =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(write_source_text(source),
              R"({"ads":null,"flags":null,"ijk":null,"lives":[],"parses":null,"rules":null,)"
              R"("sites":[],"wallpaper":)" +
                  quoted + R"(,"warningText":null})")
        << quoted;
  }
}

// Read back and written again by nlohmann::json, the text stays the same: keys in byte order,
// numbers and nulls in its forms.
TEST(WriteSourceText, SameTextAsTheWrittenValue) {
  // The second site is a thirteen-element array, and ext mixes floats, hex, null and booleans, so
  // the text path must agree with dump on each of these forms.
  auto source = parse_source(R"({
    lives: [{ name: 'l', channels: [{ name: 'c', urls: ['u1', 'u2'] }], type: -3 }, {}],
    sites: [{ key: 'k', name: 'n', api: 'x', type: 1, filterable: '', playerType: 2,
              categories: [], ext: { z: [1.5, 0x10, null, true], a: 'e' } }, 
            ['k2', 'n2', 3, 'a2', 1, 0, null, null, null, null, null, null, null]],
    parses: [{ name: 'p', url: 'u', type: '7' }], flags: [], rules: [{ hosts: ['h'] }],
    ijk: [], ads: [], spider: 's', wallpaper: 'w', warningText: 't',
  })");
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ(write_source_text(*source),
            write_source(*source).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

TEST(WriteChannel, NameAndUrls) {
  EXPECT_EQ(write_channel(Channel{"c", {"http://a", "http://b"}}).dump(),
            R"({"name":"c","urls":["http://a","http://b"]})");
}

}  // namespace
}  // namespace lumtra::config
