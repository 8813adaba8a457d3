// What the benchmark programs share: keys like ROM digests and a console
// that shows nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "update/records/records.h"
#include "update/screen/console.h"

namespace bramble::bench {

// A key like a ROM digest: forty hex digits, padded with blanks.
inline std::string KeyOf(std::uint64_t n) {
  std::uint64_t h = n * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  std::string key;
  for (int part = 0; part < 3; ++part) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(h));
    key += digits;
  }
  key.resize(40);
  key.resize(kKeySize, ' ');
  return key;
}

// Nothing to show and no keys: enough for the sort, which only writes its
// percentage.
class SilentConsole final : public Console {
 public:
  std::string PollKey() override { return ""; }
  double ReadDayClock() override { return 0; }
  void IdleUntilClockStep() override {}
  void IdleUntilKey() override {}
  void Flush() override {}
};

}  // namespace bramble::bench
