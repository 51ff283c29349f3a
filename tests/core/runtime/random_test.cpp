// MersenneTwister against the MT19937 reference outputs.
#include "core/runtime/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using QB50::MersenneTwister;

namespace {

TEST(RandomTest, SeedMatchesReferenceAcrossRegenerations) {
  for (uint32_t seed : {5489u, 0u, 1u, 0xFFFFFFFFu, 19650218u}) {
    SCOPED_TRACE(seed);
    MersenneTwister g;
    g.Seed(seed);
    std::mt19937 ref(seed);
    // The generator holds 624 words, so 2000 draws pass through three regenerations. Each draw
    // must equal the one from std::mt19937.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(g.Next(), ref()) << "draw " << i;
  }
}

TEST(RandomTest, SeedByArrayMatchesPublishedVector) {
  const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
  const uint32_t expected[5] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  MersenneTwister g;
  g.Seed(7);  // reseeding must fully replace the earlier state
  g.SeedByArray(key, 4);
  for (uint32_t e : expected) EXPECT_EQ(g.Next(), e);
}

TEST(RandomTest, EmptyKeyIsUsableAndDeterministic) {
  MersenneTwister a, b;
  // An empty key counts as one zero word, and the null pointer must not be read.
  a.SeedByArray(nullptr, 0);
  const uint32_t zero = 0;
  b.SeedByArray(&zero, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.Next(), b.Next());
}

TEST(RandomTest, UnseededGeneratorRepeatsItsSequence) {
  MersenneTwister a, b;
  std::mt19937 unrelated(5489u);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    uint32_t v = a.Next();
    EXPECT_EQ(v, b.Next());
    // One differing draw among the hundred is enough to show that the unseeded sequence is not the
    // one for seed 5489.
    differs |= v != unrelated();
  }
  EXPECT_TRUE(differs);
}

TEST(RandomTest, Real53DrawsTwoWordsInOrder) {
  MersenneTwister g;
  g.Seed(42);
  std::mt19937 ref(42);
  for (int i = 0; i < 100; ++i) {
    // The first draw supplies the upper 27 bits and the second the lower 26. Dividing the 53-bit
    // number by 2^53 is exact and stays below 1.
    uint32_t a = ref() >> 5;
    uint32_t b = ref() >> 6;
    double r = g.NextReal53();
    ASSERT_EQ(r, (a * 67108864.0 + b) / 9007199254740992.0);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
}

TEST(RandomTest, NextInRange) {
  MersenneTwister g;
  g.Seed(2024);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(g.NextInRange(3, 3), 3);

  int ones = 0;
  const int draws = 20000;
  for (int i = 0; i < draws; ++i) {
    int v = g.NextInRange(0, 1);
    ASSERT_TRUE(v == 0 || v == 1);
    ones += v;
  }
  // Allows 10000 ones plus or minus 1000; the fixed seed makes every run the same.
  EXPECT_NEAR(ones, draws / 2, draws / 20);

  bool seen[11] = {};
  for (int i = 0; i < 2000; ++i) {
    int v = g.NextInRange(-5, 5);
    ASSERT_GE(v, -5);
    ASSERT_LE(v, 5);
    // Adding 5 maps -5..5 to the indexes 0..10.
    seen[v + 5] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);

  for (int i = 0; i < 1000; ++i) {
    // This range has 2^32 values, so its size would wrap to 0 in 32 bits.
    int v = g.NextInRange(INT_MIN, INT_MAX);
    ASSERT_GE(v, INT_MIN);
    ASSERT_LE(v, INT_MAX);
  }
}

}  // namespace
