/*
 * Checks read_query, which turns a query string into a flat key-to-value map. The map keeps plain
 * keys, drops bracketed ones and refuses duplicates, invalid UTF-8 and deep nesting. Other tests
 * cover is_utf8 and a base64 decoder that takes the URL-safe alphabet with padding and nothing
 * else.
 */
#include "platform/query/query.hpp"

#include <gtest/gtest.h>

#include "platform/query/base64.hpp"

namespace lumtra::query {
namespace {

using Fields = std::map<std::string, std::string>;

TEST(Query, ReadsPlainKeys) {
  // '+' reads as a space and %2B as a plus. Empty segments are skipped, and a key without '=' gets
  // an empty value. Broken percent escapes are kept as they are, keys compare after decoding, and
  // bracketed keys like m[x] are left out of the map.
  struct Case {
    const char* text;
    Fields fields;
  } cases[] = {
      {"", {}},
      {"do=live&type=x&ext=aHR0cDovLzEyNy4wLjAuMQ==",
       {{"do", "live"}, {"type", "x"}, {"ext", "aHR0cDovLzEyNy4wLjAuMQ=="}}},
      {"a=1+2%2B3&&b", {{"a", "1 2+3"}, {"b", ""}}},
      {"k=%E4%B8%AD%zz%4", {{"k", "\xE4\xB8\xAD%zz%4"}}},
      {"%61=x&A=y", {{"a", "x"}, {"A", "y"}}},
      {"a%5Bb%5D=1&a=2", {{"a[b]", "1"}, {"a", "2"}}},  // escaped brackets are plain text
      {"m[x]=1&m[y]=2&z=3", {{"z", "3"}}},
      {"m[x]=1&m[x][y]=2", {}},
      {"a[b]c=1", {{"a[b]c", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_query(c.text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.fields);
  }
}

TEST(Query, RefusesDuplicatesBadUtf8AndDeepNesting) {
  // Duplicates count after decoding, a plain key clashes with a bracketed one in either order, and
  // six bracket levels are refused.
  const char* cases[] = {
      "a=1&a=2",    "a=1&%61=2",  "a=%FF",         "%C0%AF=1",
      "a=1&a[b]=2", "a[b]=2&a=1", "m[x]=1&m[x]=2", "a[1][2][3][4][5][6]=x",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_query(text).has_value());
  }
  // Five levels are still accepted.
  EXPECT_TRUE(read_query("a[1][2][3][4][5]=x").has_value());
}

TEST(Query, Utf8Validity) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE4\xB8", false},
      {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.valid) << c.bytes;
}

// '-' and '_' replace the standard alphabet's two symbols, and padding brings the length to a
// multiple of four.
TEST(Base64, DecodesCanonicalUrlSafeText) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"aHR0cDovLzEyNy4wLjAuMTo4MC9hP2I9Yw==", "http://127.0.0.1:80/a?b=c"},
      {"-_-_", "\xFB\xFF\xBF"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_base64_url(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64, RefusesNonCanonicalText) {
  // Refused: missing or extra padding, unused bits that are not zero, the standard symbols,
  // trailing whitespace, and padding anywhere but the end.
  const char* cases[] = {
      "Zg",   "Zm8",   "Zg=",    "Zg===",    "Z===", "Zh==", "Zm9=",
      "+/+/", "Zm9v ", "Zm9v\n", "Zg==Zg==", "Zm=v", "====",
  };
  for (const char* text : cases) EXPECT_FALSE(decode_base64_url(text).has_value()) << text;
}

}  // namespace
}  // namespace lumtra::query
