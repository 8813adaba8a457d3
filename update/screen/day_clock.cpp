/*
 * Turns local time into the day clock's stepped readings, cut to hundredths, and works out how
 * long remains until the next step.
 */
#include "update/screen/day_clock.h"

#include <cmath>
#include <ctime>

namespace bramble {

double CutToHundredths(double seconds) {
  // A little headroom so a reading that falls on a whole hundredth keeps it.
  return std::floor(seconds * 100.0 + 1e-6) / 100.0;
}

double DayClockReading(double seconds) {
  const double step = std::floor(seconds / kTimerStepSeconds);
  // At 1.0 s, 18 whole steps have passed, or 0.98866 s, which reads 0.98.
  return CutToHundredths(step * kTimerStepSeconds);
}

double SecondsToNextTimerStep(double seconds) {
  const double step = std::floor(seconds / kTimerStepSeconds);
  // Exactly on a step this gives a whole step, not 0.
  return (step + 1) * kTimerStepSeconds - seconds;
}

double LocalSecondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const std::time_t whole = now.tv_sec;
  localtime_r(&whole, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace bramble
