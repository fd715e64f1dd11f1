/*
 * Tests how set_served_field chooses the text it replaces: the key is lower-cased and must then
 * equal "playlist" or "lumtra" whole, any other key changing neither text. Also checks that a
 * text's bytes come back unchanged and that a Text read earlier keeps its version once replaced.
 */
#include "server/served_content.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumtra::server {
namespace {

struct KeyCase {
  std::string key;
  bool playlist;       // the key replaces the playlist text
  bool configuration;  // the key replaces the configuration text
};

class CacheKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CacheKey, PicksTheTextByTheLowerCasedWholeKey) {
  // Both texts are reset first, since the served content persists from one case and test to the
  // next.
  set_served_field("playlist", "old playlist");
  set_served_field("lumtra", "old configuration");

  set_served_field(GetParam().key, "new");

  EXPECT_EQ(*served_content().playlist(), GetParam().playlist ? "new" : "old playlist");
  EXPECT_EQ(*served_content().configuration(),
            GetParam().configuration ? "new" : "old configuration");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CacheKey,
    ::testing::Values(KeyCase{"playlist", true, false}, KeyCase{"Playlist", true, false},
                      KeyCase{"PLAYLIST", true, false}, KeyCase{"lumtra", false, true},
                      KeyCase{"LumTra", false, true}, KeyCase{"playlist ", false, false},
                      KeyCase{" lumtra", false, false}, KeyCase{"playlist.txt", false, false},
                      KeyCase{"", false, false},
                      // Full-width letters lower-case to full-width letters, not to ASCII.
                      KeyCase{"\uFF2C\uFF35\uFF2D\uFF34\uFF32\uFF21", false, false}));

TEST(ServedContent, KeepsTheTextExactlyAsSent) {
  // The length 13 also takes in the literal's closing NUL, so the text holds two NULs and a 0xff
  // byte, none of which may be dropped.
  const std::string text = std::string("not json {\0\xff", 13) + "  \r\n";
  set_served_field("lumtra", text);
  EXPECT_EQ(*served_content().configuration(), text);
}

TEST(ServedContent, AVersionReadEarlierSurvivesItsReplacement) {
  set_served_field("playlist", "first");
  const Text earlier = served_content().playlist();
  set_served_field("playlist", "second");
  EXPECT_EQ(*earlier, "first");
  EXPECT_EQ(*served_content().playlist(), "second");
}

}  // namespace
}  // namespace lumtra::server
