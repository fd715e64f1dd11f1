/*
 * Checks that clone_lives deep-copies the channel lists, so an edit through the copy leaves the
 * original alone, and the defaults a default-built Vod holds for keys never read.
 */
#include "config/records.hpp"

#include <gtest/gtest.h>

namespace lumtra::config {
namespace {

TEST(Records, CloneSharesNothingWithTheOriginal) {
  std::vector<Live> lives{Live{.name = "a", .channels = std::vector<Channel>{{"c", {"http://x/1"}}}}};
  auto copy = clone_lives(lives);
  (*copy[0].channels)[0].urls[0] = "changed";
  EXPECT_EQ((*lives[0].channels)[0].urls[0], "http://x/1");
}

TEST(Records, VodDefaultsForAbsentKeys) {
  Vod v;
  EXPECT_EQ(v.playerType, -1);
  EXPECT_EQ(v.hide, -1);
  EXPECT_EQ(v.searchable, 0);
  EXPECT_FALSE(v.filterable.has_value());
}

}  // namespace
}  // namespace lumtra::config
