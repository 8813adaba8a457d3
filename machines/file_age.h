// How old a file is, by the clock its times are taken from.
#pragma once

#include <time.h>

#include <chrono>

namespace bramble::machines {

// Whether TIME (a file's, as stat gives it) is less than AGE before now. The
// clock is read to the nanosecond: a file's times can be finer than time()'s
// whole second, and so a second ahead of it.
inline bool YoungerThan(const timespec& time, std::chrono::seconds age) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto at = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  return at(time) + age > at(now);
}

}  // namespace bramble::machines
