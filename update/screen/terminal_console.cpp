#include "update/screen/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/cp437.h"
#include "common/plain_failure_report.h"
#include "common/scope_guard.h"
#include "common/scoped_signal_action.h"
#include "update/screen/day_clock.h"
#include "update/screen/terminal_codes.h"

// Real functions rather than ncurses' macros, which would clash with names
// such as clear, erase, move and timeout.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bramble {

using terminal_codes::AppendAttributes;
using terminal_codes::AppendOriginalColours;
using terminal_codes::CanPlaceCursor;
using terminal_codes::ClearPaintsBackground;
using terminal_codes::HasColourCodes;
using terminal_codes::LastCornerScrolls;
using terminal_codes::ScreenResetBytes;

namespace {

// A resize is noted by the handler and carried out at the next paint or key
// wait. Caught before ncurses starts, so that ncurses keeps out of it.
volatile std::sig_atomic_t resize_pending = 0;

extern "C" void NoteResize(int) { resize_pending = 1; }

// The kernel may let a sleep run this much past its end (by default 50 µs,
// which at a fast clock is as long as a step of the day clock itself): the
// trail and the wipe are paced by their sleeps, so they keep to the clock.
constexpr unsigned long kSleepSlackNanoseconds = 1000;

void SleepFor(double seconds) {
  if (seconds <= 0) return;
  timespec pause{};
  pause.tv_sec = static_cast<std::time_t>(seconds);
  pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
  nanosleep(&pause, nullptr);  // a signal cuts it short, which is what we want
}

// The kernel's coarse monotonic clock: the steady clock as of its last
// timer tick, a few nanoseconds to read where the steady clock takes tens.
// Its tick, or a negative number when it has none.
double CoarseSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double CoarseTick() {
  timespec tick{};
  if (::clock_getres(CLOCK_MONOTONIC_COARSE, &tick) != 0) return -1;
  return static_cast<double>(tick.tv_sec) + static_cast<double>(tick.tv_nsec) / 1e9;
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Create(TextScreen& text_screen, std::string& error,
                                                         std::FILE* input, std::FILE* output) {
  const int input_fd = fileno(input);
  const int output_fd = fileno(output);
  if (isatty(input_fd) == 0 || isatty(output_fd) == 0) {
    error = "standard input and output must be a terminal";
    return nullptr;
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    error = "TERM is not set";
    return nullptr;
  }
  // The glyphs need a locale that can write any Unicode character; fall back
  // to the C library's built-in UTF-8 one when the user's cannot.
  std::setlocale(LC_CTYPE, "");
  bool wide = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!wide) wide = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

  // The modes ncurses finds, for a signal that ends the process at once.
  struct termios modes {};
  if (::tcgetattr(output_fd, &modes) != 0) {
    error = "standard output must be a terminal";
    return nullptr;
  }
  auto rescue = std::make_unique<TerminalRescue>(output_fd, modes);
  auto signals = std::make_unique<TerminationSignals>();
  resize_pending = 0;
  auto resizes = std::make_unique<ScopedSignalAction>(SIGWINCH, NoteResize, SA_RESTART);
  auto wake = std::make_shared<WakeSignal>();
  errno = 0;
  ::screen* terminal = nullptr;
  {
    // ncurses ends the process itself when it finds no memory while it reads
    // the terminal's description: the program's own report instead.
    const ExitMeansOutOfMemory report_instead;
    terminal = newterm(nullptr, output, input);
  }
  if (terminal == nullptr) {
    // ncurses says no in the same way when it found no memory.
    if (errno == ENOMEM) throw std::bad_alloc();
    error = std::string("the terminal type \"") + type + "\" is unknown";
    return nullptr;
  }
  set_term(terminal);
  // Until the console holds the terminal, every way out gives it back, and
  // then the signals (the locals above, which go after this).
  ScopeGuard give_back([terminal] {
    endwin();
    delscreen(terminal);
  });
  rescue->SetReset(ScreenResetBytes());
  if (!CanPlaceCursor()) {
    error = std::string("the terminal type \"") + type + "\" cannot place the cursor";
    return nullptr;
  }
  std::unique_ptr<TerminalConsole> console(
      new TerminalConsole(text_screen, terminal, wide, input_fd, output_fd));
  give_back.Dismiss();
  console->signals_ = std::move(signals);
  console->resizes_ = std::move(resizes);
  console->rescue_ = std::move(rescue);
  console->wake_ = std::move(wake);
  return console;
}

TerminalConsole::TerminalConsole(TextScreen& text_screen, ::screen* terminal, bool wide_glyphs, int input,
                                 int output)
    : screen_(text_screen), terminal_(terminal), input_(input), output_(output), wide_glyphs_(wide_glyphs) {
  raw();
  noecho();
  nonl();
  // The keys are read and decoded here, not by ncurses; keypad mode only
  // puts the terminal's keypad into the mode its description names.
  keypad(stdscr, TRUE);
  typeahead(-1);  // paint even while keys wait
  curs_set(0);
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  clear_paints_background_ = ClearPaintsBackground();
  last_corner_scrolls_ = LastCornerScrolls();
  if (has_colors() && HasColourCodes()) {
    start_color();
    colours_ = true;
    bright_colours_ = COLORS >= 16;
  }
  out_.reserve(64 * 1024);
  FitScreen();
  Resized();
  // Only now that nothing more can throw: a console that failed to be made
  // must not be left behind as the screen's observer.
  screen_.SetObserver(this);
  coarse_lag_ = CoarseTick();
  if (coarse_lag_ >= kPaintSeconds) coarse_lag_ = -1;
  NotePaintTime();
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (slack > 0 && ::prctl(PR_SET_TIMERSLACK, kSleepSlackNanoseconds, 0, 0, 0) == 0) previous_slack_ = slack;
}

TerminalConsole::~TerminalConsole() {
  screen_.SetObserver(nullptr);
  if (previous_slack_ > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_slack_), 0, 0, 0);
  // The last picture, and the terminal's own attributes and colours back,
  // before ncurses gives the terminal back.
  ending_ = true;
  TakeWrittenRows();
  ComposePicture();
  AppendAttributes(out_, 0);
  if (colours_) AppendOriginalColours(out_);
  SendPicture();
  curs_set(1);
  endwin();
  delscreen(terminal_);
  // The signals go back after the terminal, with the members.
}

void TerminalConsole::Paint() {
  CheckTermination();
  ResizeIfAsked();
  TakeWrittenRows();
  // A picture with nothing new in it would cost a pass over the cells.
  if (changed_) {
    ComposePicture();
    SendPicture();
  }
  NotePaintTime();
  // Keys are timed as they come, even in a long stretch of work. Asking how
  // many bytes wait is much cheaper than a poll of the terminal (which first
  // pushes what the terminal is still delivering), so the poll is made only
  // when something waits or the question fails (a terminal that is gone).
  int waiting = 0;
  if (::ioctl(input_, FIONREAD, &waiting) == 0 && waiting == 0) {
    TakeWholeKeys();
  } else {
    ReadInput(0);
  }
  PaintOverlay();
}

void TerminalConsole::PaintOverlay() {
  if (overlay_ == nullptr || !keys_.empty() || input_bytes_.waiting()) return;
  int waiting = 0;
  if (::ioctl(input_, FIONREAD, &waiting) != 0 || waiting != 0) return;
  overlay_->AppendTo(out_, columns_, lines_);
  if (out_.empty()) return;
  // The text goes out on its own first: a terminal that read both in one
  // go would show the key's text only once it had drawn the picture too.
  ::tcdrain(output_);
  // The overlay leaves the cursor and the pen as it found them (ESC 7, ESC 8).
  SendPicture();
}

void TerminalConsole::SetOverlay(ConsoleOverlay* overlay) {
  overlay_ = overlay;
  if (overlay_ != nullptr) overlay_->Forget();
}

void TerminalConsole::Redraw() {
  for (DrawnCell& cell : drawn_) cell.valid = false;
  ClearTerminal();
  DrawAll();
  changed_ = true;
}

void TerminalConsole::NotePaintTime() {
  if (coarse_lag_ >= 0) last_paint_coarse_ = CoarseSeconds();
  last_paint_ = SteadySeconds();
}

// Asked at every text. The coarse clock trails the steady one by at most
// its lag: while it shows less than the paint time less that lag since the
// last picture, no picture can be due, and the steady clock is not asked.
// Each time the steady clock is asked the lag is measured; a coarse clock
// that trails by a paint time or more, or runs ahead, is not used again.
void TerminalConsole::PaintIfDue() {
  if (coarse_lag_ >= 0) {
    const double coarse = CoarseSeconds();
    if (coarse - last_paint_coarse_ < kPaintSeconds - coarse_lag_) return;
    const double now = SteadySeconds();
    const double lag = now - coarse;
    coarse_lag_ = lag < 0 || lag >= kPaintSeconds ? -1 : std::max(coarse_lag_, lag);
    if (now - last_paint_ >= kPaintSeconds) Paint();
    return;
  }
  if (SteadySeconds() - last_paint_ >= kPaintSeconds) Paint();
}

void TerminalConsole::Flush() { Paint(); }

void TerminalConsole::PresentFrame() {
  Paint();
  SleepFor(last_frame_ + kFrameSeconds - SteadySeconds());
  last_frame_ = SteadySeconds();
  CheckTermination();
}

double TerminalConsole::ReadDayClock() {
  Paint();
  return DayClockReading(LocalSecondsSinceMidnight());
}

void TerminalConsole::IdleUntilClockStep() {
  CheckTermination();
  // A hair past the step, so the next reading is sure to have moved.
  SleepFor(SecondsToNextTimerStep(LocalSecondsSinceMidnight()) + 0.0005);
  CheckTermination();
}

void TerminalConsole::ResizeIfAsked() {
  if (resize_pending == 0) return;
  resize_pending = 0;
  winsize size{};
  if (::ioctl(output_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  Resized();
}

void TerminalConsole::FollowTerminalSize() {
  follow_size_ = true;
  Resized();
}

void TerminalConsole::FitScreen() {
  if (follow_size_) {
    // Cleared by the resize, and drawn whole below: the console is not told.
    ScreenObserver* const observer = screen_.observer();
    screen_.SetObserver(nullptr);
    screen_.Resize(getmaxx(stdscr), getmaxy(stdscr));
    screen_.SetObserver(observer);
  }
  if (grid_columns_ == screen_.columns() && grid_rows_ == screen_.rows()) return;
  grid_columns_ = screen_.columns();
  grid_rows_ = screen_.rows();
  const std::size_t cells = CellIndex(0, grid_rows_);
  drawn_.assign(cells, DrawnCell{});
  wanted_.assign(cells, Look{});
  shown_.assign(cells, Look{});
  row_changed_.assign(static_cast<std::size_t>(grid_rows_), 0);
  rows_written_.assign(static_cast<std::size_t>(grid_rows_), 0);
  any_row_written_ = false;
}

void TerminalConsole::Resized() {
  lines_ = getmaxy(stdscr);
  columns_ = getmaxx(stdscr);
  FitScreen();
  if (follow_size_) keys_.push_back(TerminalResized());
  visible_rows_ = std::clamp(lines_, 0, grid_rows_);
  visible_columns_ = std::clamp(columns_, 0, grid_columns_);
  too_small_ = lines_ < grid_rows_ || columns_ < grid_columns_;
  for (DrawnCell& cell : drawn_) cell.valid = false;
  ClearTerminal();
  DrawAll();
  ComposePicture();
  SendPicture();
}

// A run of cells only marks its row: a progress line is written many
// thousand times in a merge, and its cells are looked at once a picture, not
// once a write.
void TerminalConsole::CellsWritten(int /*column*/, int row, int /*count*/) {
  rows_written_[static_cast<std::size_t>(row - 1)] = 1;
  any_row_written_ = true;
}

// The clock is asked once a text rather than once a cell: a progress line is
// a few texts of many cells, and at a fast clock the asking would cost more
// than the drawing.
void TerminalConsole::TextWritten() {
  CheckTermination();
  PaintIfDue();
}

void TerminalConsole::WindowChanged() {
  CheckTermination();
  DrawAll();
  PaintIfDue();
}

}  // namespace bramble
