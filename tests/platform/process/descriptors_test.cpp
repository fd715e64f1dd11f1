/*
 * Checks that raise_descriptor_limit lifts the soft open-file limit to the hard one and returns
 * it, and that descriptor_limit reports the same value afterwards.
 */
#include "platform/process/descriptors.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

namespace lumtra::process {
namespace {

rlimit current() {
  rlimit limit{};
  // A failed getrlimit fails the test but still returns the zeroed struct.
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  return limit;
}

TEST(DescriptorLimit, IsRaisedFromALowSoftLimitToTheHardOne) {
  const rlimit before = current();
  ASSERT_GT(before.rlim_max, 64u) << "the test needs room above 64 descriptors";
  // The second pass starts with the soft limit already at the hard one, so raising must change
  // nothing and return the same value.
  for (const rlim_t soft : {rlim_t{64}, before.rlim_max}) {
    rlimit lowered = before;
    lowered.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(raise_descriptor_limit(), before.rlim_max) << "from " << soft;
    EXPECT_EQ(current().rlim_cur, before.rlim_max);
    EXPECT_EQ(current().rlim_max, before.rlim_max);
    EXPECT_EQ(descriptor_limit(), before.rlim_max);
  }
}

}  // namespace
}  // namespace lumtra::process
