#include "config/write.hpp"

#include <gtest/gtest.h>

#include "config/parse_source.hpp"

namespace lumtra::config {
namespace {

TEST(WriteSource, KeysInByteOrderAndLeftOutFields) {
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
  EXPECT_EQ(write_source(Source{}).size(), 8u);
  Source full;
  full.wallpaper = "w";
  full.spider = "s";
  EXPECT_EQ(write_source(full).size(), 10u);
}

TEST(WriteVod, ThirteenKeysWithoutExt) {
  nlohmann::json written = write_vod(Vod{.key = "k"});
  EXPECT_EQ(written.size(), 13u);
  EXPECT_FALSE(written.contains("ext"));
}

TEST(WriteVod, LargeUnsignedAndFloatsInExtStayAsRead) {
  auto source = parse_source(
      "{\"sites\":[{\"key\":\"k\",\"name\":\"n\",\"type\":1,\"api\":\"a\","
      "\"ext\":{\"u\":18446744073709551615,\"f\":1.25e300}}],\"lives\":[]}");
  ASSERT_TRUE(source);
  EXPECT_EQ(write_vod(source->sites[0])["ext"].dump(),
            R"({"f":1.25e+300,"u":18446744073709551615})");
}

TEST(WriteChannel, NameAndUrls) {
  EXPECT_EQ(write_channel(Channel{"c", {"http://a", "http://b"}}).dump(),
            R"({"name":"c","urls":["http://a","http://b"]})");
}

}  // namespace
}  // namespace lumtra::config
