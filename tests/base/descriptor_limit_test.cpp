/*
 * Lowers the soft descriptor limit to 64 and checks that raise_descriptor_limit brings it back up
 * to the hard one, judged by both its return value and getrlimit.
 */
#include "base/descriptor_limit.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace zindle {
namespace {

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max <= 64) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  rlimit lowered = original;
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  EXPECT_EQ(raise_descriptor_limit(), static_cast<std::uint64_t>(original.rlim_max));
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, original.rlim_max);
  // The limit is process-wide, so whatever runs next gets the original back.
  setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace zindle
