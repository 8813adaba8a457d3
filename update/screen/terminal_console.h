// The real console of the update utility: the TextScreen shown in a terminal
// through ncurses (wide-character build), the keyboard read in raw mode, and
// the day clock taken from the local time of day.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "common/failure_report.h"
#include "update/screen/console.h"
#include "update/screen/text_screen.h"

struct screen;  // ncurses' SCREEN

namespace bramble {

// SIGTERM, SIGHUP or SIGINT arrived. The console throws this from its next
// call, so the stack unwinds and every file closes whole; main restores the
// terminal and then ends the process by the same signal.
class TerminationRequested : public std::exception, public EndsWithoutReport {
 public:
  explicit TerminationRequested(int signal_number) : signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }
  const char* what() const noexcept override { return "ended by a signal"; }

 private:
  int signal_number_;
};

// The PC timer: 1,193,182 Hz divided by 65,536, about 18.2 steps a second.
constexpr double kTimerStepSeconds = 65536.0 / 1193182.0;

// The day clock's reading at `seconds` since midnight: the start of the
// current timer step, cut to hundredths.
double DayClockReading(double seconds);
// How long from `seconds` until the timer takes its next step.
double SecondsToNextTimerStep(double seconds);

// The key text for what ncurses' wget_wch gave: `function_key` when it
// returned KEY_CODE_YES. "" for what is no key (a resize, an unknown function
// key, a character code page 437 lacks).
std::string KeyText(bool function_key, std::uint32_t code);

class TerminalConsole final : public Console, public ScreenObserver {
 public:
  // Takes over the terminal and shows `screen` on it; nullptr and a reason in
  // `error` when there is no usable terminal (standard input or output not a
  // terminal, TERM unset or unknown), or nullptr and an empty `error` when
  // memory ran short. Nothing is left changed on failure.
  static std::unique_ptr<TerminalConsole> Create(TextScreen& screen, std::string& error);

  // Gives the terminal back as it was.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  std::string PollKey() override;
  double ReadDayClock() override;
  void IdleUntilClockStep() override;
  void IdleUntilKey() override;
  void Flush() override;

  void CellWritten(int row, int column) override;
  void WindowChanged() override;

 private:
  struct DrawnCell {
    Cell cell;
    bool valid = false;
  };

  TerminalConsole(TextScreen& screen, ::screen* terminal, bool wide_glyphs);
  void CheckTermination() const;
  void ReadPendingInput();
  void Take(int result, std::uint32_t code);
  void Resized();
  void DrawCell(int row, int column);
  void DrawAll();
  short PairFor(int foreground, int background);

  TextScreen& screen_;
  ::screen* terminal_;
  bool wide_glyphs_;     // the locale can show any Unicode glyph
  bool colours_ = false;
  bool bright_colours_ = false;  // 16 colours, else 8 plus bold
  int visible_rows_ = 0;
  int visible_columns_ = 0;
  bool too_small_ = false;
  int writes_since_flush_ = 0;
  std::array<DrawnCell, kRows * kColumns> drawn_{};
  std::map<int, short> pairs_;
  short next_pair_ = 1;
  std::deque<std::string> keys_;
};

}  // namespace bramble
