#include "update/screen/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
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
#include "common/scope_guard.h"
#include "common/scoped_signal_action.h"
#include "update/screen/day_clock.h"

// Real functions rather than ncurses' macros, which would clash with names
// such as clear, erase, move and timeout.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bramble {

namespace {

// How long one wait for a key may block before the console looks at its
// signals and the terminal's size again.
constexpr int kKeyWaitMilliseconds = 100;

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

// PC colour numbers in curses' order (the PC has blue where curses has red).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

const char kTooSmall[] = "Terminal too small: 80x25 needed";

// Whether the description of the terminal set up last has a cursor address
// (at the end of this file).
bool CanPlaceCursor();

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

  auto signals = std::make_unique<TerminationSignals>();
  resize_pending = 0;
  auto resizes = std::make_unique<ScopedSignalAction>(SIGWINCH, NoteResize, SA_RESTART);
  errno = 0;
  ::screen* terminal = newterm(nullptr, output, input);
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
  if (!CanPlaceCursor()) {
    error = std::string("the terminal type \"") + type + "\" cannot place the cursor";
    return nullptr;
  }
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(text_screen, terminal, wide, input_fd, output_fd));
  give_back.Dismiss();
  console->signals_ = std::move(signals);
  console->resizes_ = std::move(resizes);
  return console;
}

TerminalConsole::TerminalConsole(TextScreen& text_screen, ::screen* terminal, bool wide_glyphs,
                                 int input, int output)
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
  if (has_colors()) {
    start_color();
    colours_ = true;
    bright_colours_ = COLORS >= 16;
  }
  // Black around the 80x25 area as well.
  cchar_t blank{};
  const wchar_t space[2] = {L' ', 0};
  setcchar(&blank, space, A_NORMAL, colours_ ? PairFor(7, 0) : 0, nullptr);
  wbkgrndset(stdscr, &blank);
  werase(stdscr);
  Resized();
  // Only now that nothing more can throw: a console that failed to be made
  // must not be left behind as the screen's observer.
  screen_.SetObserver(this);
  last_paint_ = SteadySeconds();
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (slack > 0 && ::prctl(PR_SET_TIMERSLACK, kSleepSlackNanoseconds, 0, 0, 0) == 0) previous_slack_ = slack;
}

TerminalConsole::~TerminalConsole() {
  screen_.SetObserver(nullptr);
  if (previous_slack_ > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_slack_), 0, 0, 0);
  wrefresh(stdscr);  // the last picture, before the terminal goes back
  curs_set(1);
  endwin();
  delscreen(terminal_);
  // The signals go back after the terminal, with the members.
}

void TerminalConsole::Paint() {
  CheckTermination();
  ResizeIfAsked();
  // A picture with nothing new in it would only cost ncurses' pass over the
  // screen and its signal handling.
  if (changed_) {
    changed_ = false;
    wrefresh(stdscr);
  }
  last_paint_ = SteadySeconds();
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
}

void TerminalConsole::PaintIfDue() {
  if (SteadySeconds() - last_paint_ >= kPaintSeconds) Paint();
}

void TerminalConsole::Flush() { Paint(); }

void TerminalConsole::PresentFrame() {
  Paint();
  SleepFor(last_frame_ + kFrameSeconds - SteadySeconds());
  last_frame_ = SteadySeconds();
  CheckTermination();
}

std::string TerminalConsole::PollKey() {
  Paint();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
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

void TerminalConsole::IdleUntilKey() {
  Paint();
  while (keys_.empty()) {
    // The rest of a sequence may still come until its deadline; past it the
    // bytes are taken as they stand.
    ReadInput(input_bytes_.WaitMilliseconds(SteadySeconds(), kKeyWaitMilliseconds));
    CheckTermination();
    ResizeIfAsked();
  }
}

void TerminalConsole::ReadInput(int milliseconds) {
  pollfd ready{input_, POLLIN, 0};
  while (::poll(&ready, 1, milliseconds) > 0) {
    if ((ready.revents & POLLIN) == 0) {
      // The terminal is gone (hung up): nobody is left to answer.
      throw TerminationRequested(SIGHUP);
    }
    char bytes[256];
    const ssize_t count = ::read(input_, bytes, sizeof bytes);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      throw TerminationRequested(SIGHUP);
    }
    if (count > 0) input_bytes_.Add(std::string_view(bytes, static_cast<std::size_t>(count)), SteadySeconds());
    milliseconds = 0;
  }
  TakeWholeKeys();
}

void TerminalConsole::TakeWholeKeys() {
  if (!input_bytes_.waiting()) return;  // most paints: no clock to read
  const double now = SteadySeconds();
  for (std::string key; !(key = input_bytes_.Next(now)).empty();) keys_.push_back(std::move(key));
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

void TerminalConsole::Resized() {
  const int lines = getmaxy(stdscr);
  const int columns = getmaxx(stdscr);
  visible_rows_ = std::clamp(lines, 0, kRows);
  visible_columns_ = std::clamp(columns, 0, kColumns);
  too_small_ = lines < kRows || columns < kColumns;
  for (DrawnCell& cell : drawn_) cell.valid = false;
  werase(stdscr);
  clearok(curscr, TRUE);
  DrawAll();
  wrefresh(stdscr);
  changed_ = false;
}

short TerminalConsole::PairFor(int foreground, int background) {
  const int key = foreground * 8 + background;
  if (const auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  if (next_pair_ >= COLOR_PAIRS) return 0;
  const short pair = next_pair_++;
  const short fg = static_cast<short>(kCursesColour[foreground & 7] + (foreground >= 8 ? 8 : 0));
  init_pair(pair, fg, kCursesColour[background & 7]);
  pairs_[key] = pair;
  return pair;
}

void TerminalConsole::DrawCell(int row, int column) {
  if (row > visible_rows_ || column > visible_columns_) return;
  if (too_small_ && row == visible_rows_) return;  // the hint stands there
  const Cell& cell = screen_.At(row, column);
  DrawnCell& drawn = drawn_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
  if (drawn.valid && drawn.cell == cell) return;
  drawn = {cell, true};

  const int colour = cell.foreground & 15;
  attr_t attributes = cell.foreground >= 16 ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (colours_) {
    if (!bright_colours_ && colour >= 8) attributes |= A_BOLD;
    pair = PairFor(bright_colours_ ? colour : colour & 7, cell.background & 7);
  } else if (colour >= 8) {
    attributes |= A_BOLD;
  }
  // A character in the colour of its background cannot be seen; it is shown
  // as the blank it looks like (also on a terminal without colours).
  const bool invisible = colour == cell.background;
  wchar_t glyph = L' ';
  if (!invisible) {
    const char32_t unicode = Cp437Glyph(cell.code);
    if (wide_glyphs_) {
      glyph = static_cast<wchar_t>(unicode);
    } else if (unicode < 127) {
      glyph = static_cast<wchar_t>(unicode);
    } else {
      glyph = cell.code == 255 ? L' ' : L'?';
    }
  }
  const wchar_t text[2] = {glyph, 0};
  cchar_t character{};
  setcchar(&character, text, attributes, pair, nullptr);
  mvwadd_wch(stdscr, row - 1, column - 1, &character);  // ERR in the last corner is harmless
  changed_ = true;
}

void TerminalConsole::DrawAll() {
  for (int row = 1; row <= visible_rows_; ++row) {
    for (int column = 1; column <= visible_columns_; ++column) DrawCell(row, column);
  }
  if (too_small_ && visible_rows_ > 0) {
    const int lines = getmaxy(stdscr);
    const int columns = getmaxx(stdscr);
    wattr_set(stdscr, A_REVERSE, colours_ ? PairFor(7, 0) : 0, nullptr);
    mvwaddnstr(stdscr, lines - 1, 0, kTooSmall, columns);
    wclrtoeol(stdscr);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    changed_ = true;
  }
}

void TerminalConsole::CellWritten(int row, int column) {
  CheckTermination();
  DrawCell(row, column);
}

// The clock is asked once a text rather than once a cell: a progress line is
// a few texts of many cells, and at a fast clock the asking would cost more
// than the drawing.
void TerminalConsole::TextWritten() { PaintIfDue(); }

void TerminalConsole::WindowChanged() {
  CheckTermination();
  DrawAll();
  PaintIfDue();
}

}  // namespace bramble

// <term.h> names every capability by a macro (lines, columns and hundreds
// more), so it comes after everything else. The capability is read from the
// description as loaded: tigetstr would look its name up in a table that is
// made at the first lookup, and crashes when memory for that table is short.
#include <term.h>

namespace bramble {
namespace {

bool CanPlaceCursor() {
  const char* place_cursor = cursor_address;
  return place_cursor != nullptr && place_cursor != reinterpret_cast<const char*>(-1);
}

}  // namespace
}  // namespace bramble
