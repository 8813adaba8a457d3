// A Console for tests: keys come from a script, and the day clock advances one
// PC timer step at every read, so a whole run of the utility takes no real
// time. Nothing here ever sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure_report.h"
#include "update/screen/console.h"
#include "update/screen/day_clock.h"

namespace bramble {

// Thrown when the program waits for a key that the script does not hold, so
// a test that expects one key too few fails instead of hanging; it is no
// failure of the program, so no failure report catches it.
class ScriptExhausted : public std::runtime_error, public EndsWithoutReport {
 public:
  ScriptExhausted() : std::runtime_error("the key script has no key left") {}
};

class ScriptedConsole : public Console {
 public:
  static constexpr double kTenOClock = 36000.0;

  explicit ScriptedConsole(double start_seconds = kTenOClock) { SetClock(start_seconds); }

  // Keys already typed ahead: each byte is one ordinary key.
  void Type(std::string_view keys);
  // An extended key typed ahead: character 0, then the scan code.
  void TypeExtended(std::uint8_t scan);
  // Keys the user types once the program sleeps waiting for a key: each call
  // is one batch, and every IdleUntilKey releases the next batch.
  void TypeLater(std::string_view keys);
  void TypeExtendedLater(std::uint8_t scan);

  // Restarts the clock: the next read gives `seconds` (truncated to
  // hundredths), each later read one timer step more, wrapping at midnight.
  void SetClock(double seconds);

  // Called at every IdleUntilClockStep, i.e. once per pause (a test takes its
  // pictures of the screen there).
  void OnClockIdle(std::function<void()> action) { on_clock_idle_ = std::move(action); }
  // Called at every IdleUntilKey, before the next batch is released: the
  // moment the program stands waiting for the user.
  void OnKeyIdle(std::function<void()> action) { on_key_idle_ = std::move(action); }

  std::string PollKey() override;
  double ReadDayClock() override;
  void IdleUntilClockStep() override;
  void IdleUntilKey() override;
  void Flush() override { ++flushes_; }
  void PresentFrame() override { ++frames_; }

  std::size_t keys_waiting() const { return keys_.size(); }
  std::size_t batches_left() const { return later_.size(); }
  std::uint64_t polls() const { return polls_; }
  std::uint64_t clock_reads() const { return clock_reads_; }
  std::uint64_t clock_idles() const { return clock_idles_; }
  std::uint64_t key_idles() const { return key_idles_; }
  std::uint64_t flushes() const { return flushes_; }
  std::uint64_t frames() const { return frames_; }
  // Seconds of day-clock time that have passed since the clock was set.
  double elapsed_seconds() const { return static_cast<double>(ticks_) * kTimerStepSeconds; }

 private:
  std::deque<std::string> keys_;
  std::deque<std::deque<std::string>> later_;
  double start_seconds_ = kTenOClock;
  std::uint64_t ticks_ = 0;
  std::uint64_t polls_ = 0;
  std::uint64_t clock_reads_ = 0;
  std::uint64_t clock_idles_ = 0;
  std::uint64_t key_idles_ = 0;
  std::uint64_t flushes_ = 0;
  std::uint64_t frames_ = 0;
  std::function<void()> on_clock_idle_;
  std::function<void()> on_key_idle_;
};

// Keys typed ahead, ordinary (one character) and extended (two: ExtendedKey).
inline void TypeAhead(ScriptedConsole& console, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (key.size() == 2) {
      console.TypeExtended(static_cast<std::uint8_t>(key[1]));
    } else {
      console.Type(key);
    }
  }
}

}  // namespace bramble
