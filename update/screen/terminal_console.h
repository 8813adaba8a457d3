// The real console of the update utility: the TextScreen shown in a terminal,
// the keyboard read in raw mode, and the day clock taken from the local time
// of day. ncurses (wide-character build) sets the terminal up and gives it
// back and describes it (terminfo); the pictures are composed here, only the
// cells that changed, and each reaches the terminal in one write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/key_decoder.h"
#include "common/scoped_signal_action.h"
#include "common/termination_signals.h"
#include "update/screen/console.h"
#include "update/screen/text_screen.h"
#include "update/screen/wake_signal.h"

struct screen;  // ncurses' SCREEN

namespace bramble {

class TerminalConsole final : public Console, public ScreenObserver {
 public:
  // The screen is painted at most this often, except at clock and key reads,
  // and each frame of the wipe is held this long.
  static constexpr double kPaintSeconds = 1.0 / 60;
  static constexpr double kFrameSeconds = 0.004;

  // Takes over the terminal and shows `screen` on it; nullptr and a reason in
  // `error` when there is no usable terminal (input or output not a
  // terminal, TERM unset or unknown); std::bad_alloc when memory runs short.
  // Nothing is left changed on failure.
  static std::unique_ptr<TerminalConsole> Create(TextScreen& screen, std::string& error,
                                                 std::FILE* input = stdin, std::FILE* output = stdout);

  // Gives the terminal back as it was.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // From now on the screen takes the terminal's size, whatever it is, and
  // again at each change of it, after which PollKey gives TerminalResized():
  // the program draws the screen anew at its size. Without it the screen
  // keeps its own size, and a terminal smaller than that shows its top left
  // with a hint that says so.
  void FollowTerminalSize();

  std::string PollKey() override;
  double ReadDayClock() override;
  void IdleUntilClockStep() override;
  void IdleUntilKey() override;
  std::function<void()> Waker() override;
  bool IdleUntilKeyOrWoken() override;
  void Flush() override;
  void PresentFrame() override;
  void SetOverlay(ConsoleOverlay* overlay) override;
  void Redraw() override;

  void CellsWritten(int column, int row, int count) override;
  void WindowChanged() override;
  void TextWritten() override;

 private:
  struct DrawnCell {
    Cell cell;
    char32_t glyph = 0;  // the screen's character beyond code page 437 for it, if any
    bool valid = false;
  };
  // A cell as the terminal shows it: the glyph, its colours in the
  // terminal's numbers and its attributes.
  struct Look {
    char32_t glyph = U' ';
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    std::uint8_t attributes = 0;  // kBold, kBlink, kReverse
    bool valid = false;           // the terminal is known to show this
    friend bool operator==(const Look&, const Look&) = default;
  };

  TerminalConsole(TextScreen& screen, ::screen* terminal, bool wide_glyphs, int input, int output);
  void Paint();
  void PaintIfDue();
  void NotePaintTime();
  // Waits for a key, or with `wakeable` also for a wake-up: true for that.
  bool Idle(bool wakeable);
  // Takes what the keyboard has sent, waiting up to `milliseconds` for it;
  // with `woken`, also ended by a wake-up, which sets it.
  void ReadInput(int milliseconds, bool* woken = nullptr);
  void TakeWholeKeys();
  void ResizeIfAsked();
  void Resized();
  // The screen at the terminal's size, and the cells kept of it to match.
  void FitScreen();
  std::size_t CellIndex(int column, int row) const {  // 0-based
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(grid_columns_) +
           static_cast<std::size_t>(column);
  }
  // Brings the looks of the rows written since the last picture up to date.
  void TakeWrittenRows();
  void DrawCell(int column, int row);
  void DrawAll();
  // The bytes of the picture: every cell whose look changed since the last,
  // the hint of a terminal too small, then one write.
  void ComposePicture();
  static bool SamePen(const Look& pen, const Look& look);
  bool ChangeFollows(int column, int row) const;
  void MoveTo(int column, int row);
  void UsePen(const Look& look);
  void PutGlyph(char32_t glyph);
  void ClearTerminal();
  void SendPicture();
  // The overlay's bytes, in a write of their own, unless a key waits.
  void PaintOverlay();

  TextScreen& screen_;
  ::screen* terminal_;
  int input_;
  int output_;
  // Handed over by Create once the console stands, so that a console that
  // fails to be made gives the terminal back before the signals.
  std::unique_ptr<TerminationSignals> signals_;
  std::unique_ptr<ScopedSignalAction> resizes_;
  std::unique_ptr<TerminalRescue> rescue_;
  // Shared with the calls Waker gives, which may outlive the console.
  std::shared_ptr<WakeSignal> wake_;
  bool ending_ = false;  // the destructor sends the last picture
  bool wide_glyphs_;     // the locale can show any Unicode glyph
  bool colours_ = false;
  bool bright_colours_ = false;  // 16 colours, else 8 plus bold
  int visible_rows_ = 0;
  int visible_columns_ = 0;
  bool too_small_ = false;
  bool follow_size_ = false;  // the screen takes the terminal's size
  int grid_columns_ = 0;      // the screen's size, as the cells below are kept
  int grid_rows_ = 0;
  bool clear_paints_background_ = false;  // the terminal's clear leaves the background colour
  bool last_corner_scrolls_ = false;      // a glyph in its last cell scrolls it
  bool changed_ = false;                  // a look changed since the last picture
  bool hint_due_ = false;                 // the too-small hint is to be shown
  int previous_slack_ = 0;                // the thread's sleep slack before, to give back
  double last_paint_ = 0;                 // seconds on the steady clock
  double last_paint_coarse_ = 0;          // and on the coarse one
  double coarse_lag_ = -1;                // the most the coarse clock trails; < 0: not used
  double last_frame_ = 0;
  std::vector<DrawnCell> drawn_;
  std::vector<Look> wanted_;  // what the next picture shows
  std::vector<Look> shown_;   // what the terminal shows
  std::vector<char> row_changed_;
  std::vector<char> rows_written_;  // [r - 1]: a cell of row r was written
  bool any_row_written_ = false;
  int lines_ = 0;  // the terminal's size
  int columns_ = 0;
  int cursor_row_ = -1;  // where the terminal's cursor is (0-based); -1 unknown
  int cursor_column_ = -1;
  Look pen_;         // the terminal's attributes for the next glyph; valid when known
  std::string out_;  // the picture's bytes
  ConsoleOverlay* overlay_ = nullptr;
  KeyAssembler input_bytes_;
  std::deque<std::string> keys_;
};

}  // namespace bramble
