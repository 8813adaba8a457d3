/*
 * Pins the generator's start and first step, then checks the range of 1000 more draws.
 */
#include "update/screen/random_source.h"

#include <gtest/gtest.h>

namespace bramble {
namespace {

TEST(RandomSource, StartsAtItsFixedSeed) {
  RandomSource random;
  EXPECT_EQ(random.state(), 327680u);
  // The tolerance is less than one step of the state, 1/2^24 or about 6e-8.
  EXPECT_NEAR(random.Draw(), 0.7055475, 5e-8);
  EXPECT_EQ(random.state(), 11837123u);  // (327680 * 16598013 + 12820163) mod 2^24
  for (int i = 0; i < 1000; ++i) {
    const double d = random.Draw();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

}  // namespace
}  // namespace bramble
