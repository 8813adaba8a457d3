/*
 * Sweeps times through the clock arithmetic and checks how far readings lag, how far they jump and
 * how long the next step takes.
 */
#include "update/screen/day_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bramble {
namespace {

TEST(DayClockTest, ReadingsMoveInTimerStepsOfFiveOrSixHundredths) {
  double previous = DayClockReading(36000.0);
  EXPECT_DOUBLE_EQ(DayClockReading(0.0), 0.0);
  int steps = 0;
  for (double t = 36000.0; t < 36010.0; t += 0.001) {
    const double reading = DayClockReading(t);
    ASSERT_LE(reading, t + 1e-9);
    ASSERT_GT(reading, t - kTimerStepSeconds - 0.01);
    if (reading != previous) {
      const long hundredths = std::lround((reading - previous) * 100);
      // A step is about 5.49 hundredths, so cut readings run 0.05, 0.10, 0.16: gaps of 5 and 6.
      ASSERT_TRUE(hundredths == 5 || hundredths == 6) << t << ": " << hundredths;
      ++steps;
    }
    previous = reading;
  }
  EXPECT_NEAR(steps, 182, 1);  // 18.2 a second
  EXPECT_LE(DayClockReading(86399.9999), 86399.99);
}

TEST(DayClockTest, NextStepIsWithinOneTimerStep) {
  for (double t = 100.0; t < 101.0; t += 0.0137) {
    const double wait = SecondsToNextTimerStep(t);
    ASSERT_GT(wait, 0.0);
    ASSERT_LE(wait, kTimerStepSeconds + 1e-9);
    // The extra 1e-4 carries the time past the boundary, where rounding could still give the old
    // step.
    ASSERT_GT(DayClockReading(t + wait + 1e-4), DayClockReading(t)) << t;
  }
}

}  // namespace
}  // namespace bramble
