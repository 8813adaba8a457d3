// The day clock of the PC: the time of day in seconds since midnight, with
// hundredths, advancing in steps of the PC system timer. Shared by the real
// console (local time) and the scripted one (one step per read).
#pragma once

namespace bramble {

// The PC timer: 1,193,182 Hz divided by 65,536, about 18.2 steps a second.
constexpr double kTimerStepSeconds = 65536.0 / 1193182.0;
constexpr double kSecondsPerDay = 86400.0;

// `seconds` cut to whole hundredths, as the clock reads.
double CutToHundredths(double seconds);

// The day clock's reading at `seconds` since midnight: the start of the
// current timer step, cut to hundredths.
double DayClockReading(double seconds);

// How long from `seconds` until the timer takes its next step.
double SecondsToNextTimerStep(double seconds);

// The local time of day now, in seconds since midnight (not yet in steps).
double LocalSecondsSinceMidnight();

}  // namespace bramble
