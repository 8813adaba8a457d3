/*
 * Plays scripted keys and a counted clock to the program under test. Polling takes keys from the
 * front of one queue, and an idle that finds it empty refills it from the next later batch.
 */
#include "update/screen/testing/scripted_console.h"

#include <cmath>

namespace bramble {

namespace {

std::deque<std::string> SingleKeys(std::string_view keys) {
  std::deque<std::string> result;
  for (const char c : keys) result.emplace_back(1, c);
  return result;
}

}  // namespace

void ScriptedConsole::Type(std::string_view keys) {
  for (std::string& key : SingleKeys(keys)) keys_.push_back(std::move(key));
}

void ScriptedConsole::TypeExtended(std::uint8_t scan) { keys_.push_back(ExtendedKey(scan)); }

void ScriptedConsole::TypeLater(std::string_view keys) { later_.push_back(SingleKeys(keys)); }

void ScriptedConsole::TypeExtendedLater(std::uint8_t scan) { later_.push_back({ExtendedKey(scan)}); }

void ScriptedConsole::SetClock(double seconds) {
  start_seconds_ = seconds;
  ticks_ = 0;
}

std::string ScriptedConsole::PollKey() {
  ++polls_;
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

double ScriptedConsole::ReadDayClock() {
  ++clock_reads_;
  // Worked out from the tick count rather than by adding up steps, so rounding errors do not build
  // up over a long run.
  const double now =
      std::fmod(start_seconds_ + static_cast<double>(ticks_) * kTimerStepSeconds, kSecondsPerDay);
  ++ticks_;
  return CutToHundredths(now);
}

void ScriptedConsole::IdleUntilClockStep() {
  ++clock_idles_;
  if (on_clock_idle_) on_clock_idle_();
}

void ScriptedConsole::IdleUntilKey() {
  ++key_idles_;
  // With keys still waiting, neither the hook runs nor a batch is released.
  if (!keys_.empty()) return;
  if (on_key_idle_) on_key_idle_();
  // Checked after the hook, which may still add a batch with TypeLater; keys it adds with Type do
  // not prevent the throw.
  if (later_.empty()) throw ScriptExhausted();
  for (std::string& key : later_.front()) keys_.push_back(std::move(key));
  later_.pop_front();
}

}  // namespace bramble
