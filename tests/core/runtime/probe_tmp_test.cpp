/*
 * Checks that SkeletonProbe, declared here by hand, links and returns 1.
 */
#include <gtest/gtest.h>
namespace QB50 { int SkeletonProbe(); }
TEST(Skeleton, Links) { EXPECT_EQ(QB50::SkeletonProbe(), 1); }
