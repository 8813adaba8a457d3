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

// PC colour numbers in curses' order (the PC has blue where curses has red).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

const char kTooSmall[] = "Terminal too small: 80x25 needed";

constexpr std::uint8_t kBold = 1;
constexpr std::uint8_t kBlink = 2;
constexpr std::uint8_t kReverse = 4;

// From the description of the terminal set up last (at the end of this
// file): whether it has a cursor address, what it does at a clear and in its
// last cell, whether it names its colours as ANSI does; and the codes of the
// pictures, each appended to `out` with its padding.
bool CanPlaceCursor();
bool ClearPaintsBackground();
bool LastCornerScrolls();
bool HasColourCodes();
void AppendCursorAddress(std::string& out, int column, int row);
void AppendAttributes(std::string& out, std::uint8_t attributes);  // after a reset of all
void AppendColours(std::string& out, int foreground, int background);
void AppendClear(std::string& out);
void AppendClearToLineEnd(std::string& out);
void AppendOriginalColours(std::string& out);
// What the terminal is sent to leave every mode the console sets, for a
// signal that ends the process at once.
std::string ScreenResetBytes();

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
    PaintOverlay();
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
    if (count > 0)
      input_bytes_.Add(std::string_view(bytes, static_cast<std::size_t>(count)), SteadySeconds());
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

void TerminalConsole::DrawCell(int column, int row) {
  if (row > visible_rows_ || column > visible_columns_) return;
  if (too_small_ && row == visible_rows_) return;  // the hint stands there
  const Cell& cell = screen_.At(column, row);
  const std::size_t at = CellIndex(column - 1, row - 1);
  DrawnCell& drawn = drawn_[at];
  const char32_t beyond = screen_.GlyphAt(column, row);
  if (drawn.valid && drawn.cell == cell && drawn.glyph == beyond) return;
  drawn = {cell, beyond, true};

  const int colour = cell.foreground & 15;
  Look look;
  look.valid = true;
  if (cell.foreground >= 16) look.attributes |= kBlink;
  if (colours_) {
    if (!bright_colours_ && colour >= 8) look.attributes |= kBold;
    look.foreground =
        static_cast<std::uint8_t>(kCursesColour[colour & 7] + (bright_colours_ && colour >= 8 ? 8 : 0));
    look.background = static_cast<std::uint8_t>(kCursesColour[cell.background & 7]);
  } else if (colour >= 8) {
    look.attributes |= kBold;
  }
  // A character in the colour of its background cannot be seen; it is shown
  // as the blank it looks like (also on a terminal without colours).
  if (colour != cell.background) {
    const char32_t unicode = beyond != 0 && wide_glyphs_ ? beyond : Cp437Glyph(cell.code);
    if (wide_glyphs_ || unicode < 127) {
      look.glyph = unicode;
    } else {
      look.glyph = cell.code == 255 ? U' ' : U'?';
    }
  }
  if (wanted_[at] == look) return;
  wanted_[at] = look;
  row_changed_[static_cast<std::size_t>(row - 1)] = 1;
  changed_ = true;
}

void TerminalConsole::TakeWrittenRows() {
  if (!any_row_written_) return;
  any_row_written_ = false;
  for (int row = 1; row <= grid_rows_; ++row) {
    char& written = rows_written_[static_cast<std::size_t>(row - 1)];
    if (written == 0) continue;
    written = 0;
    for (int column = 1; column <= visible_columns_; ++column) DrawCell(column, row);
  }
}

void TerminalConsole::DrawAll() {
  std::fill(rows_written_.begin(), rows_written_.end(), 0);
  any_row_written_ = false;
  for (int row = 1; row <= visible_rows_; ++row) {
    for (int column = 1; column <= visible_columns_; ++column) DrawCell(column, row);
  }
  if (too_small_ && visible_rows_ > 0) {
    hint_due_ = true;
    changed_ = true;
  }
}

void TerminalConsole::ComposePicture() {
  changed_ = false;
  for (int row = 0; row < visible_rows_; ++row) {
    if (row_changed_[static_cast<std::size_t>(row)] == 0) continue;
    row_changed_[static_cast<std::size_t>(row)] = 0;
    for (int column = 0; column < visible_columns_; ++column) {
      const std::size_t at = CellIndex(column, row);
      const Look& look = wanted_[at];
      if (!look.valid) continue;
      // A cell that stays as it is costs nothing, but one that stands
      // between the cursor and a change close by in the same pen is written
      // again: fewer bytes than placing the cursor past it.
      if (shown_[at] == look && !(row == cursor_row_ && column == cursor_column_ && SamePen(pen_, look) &&
                                  ChangeFollows(column, row))) {
        continue;
      }
      shown_[at] = look;
      // A glyph in the last cell of a terminal that scrolls there would
      // scroll the whole picture.
      if (last_corner_scrolls_ && row == lines_ - 1 && column == columns_ - 1) continue;
      MoveTo(column, row);
      UsePen(look);
      PutGlyph(look.glyph);
    }
  }
  if (hint_due_) {
    hint_due_ = false;
    Look hint;
    hint.attributes = kReverse;
    hint.valid = true;
    MoveTo(0, lines_ - 1);
    UsePen(hint);
    out_.append(kTooSmall, std::min<std::size_t>(sizeof kTooSmall - 1, static_cast<std::size_t>(columns_)));
    Look blank;
    blank.valid = true;
    UsePen(blank);
    AppendClearToLineEnd(out_);
    cursor_row_ = -1;
  }
}

bool TerminalConsole::SamePen(const Look& pen, const Look& look) {
  return pen.valid && pen.attributes == look.attributes && pen.foreground == look.foreground &&
         pen.background == look.background;
}

// Whether a cell within the next few of the row changes, every one between
// in the pen of this one.
bool TerminalConsole::ChangeFollows(int column, int row) const {
  constexpr int kNear = 4;
  const Look& here = wanted_[CellIndex(column, row)];
  for (int next = column + 1; next < visible_columns_ && next <= column + kNear; ++next) {
    const std::size_t at = CellIndex(next, row);
    if (!wanted_[at].valid) return false;
    if (!(shown_[at] == wanted_[at])) return true;
    if (!SamePen(here, wanted_[at])) return false;
  }
  return false;
}

void TerminalConsole::MoveTo(int column, int row) {
  if (row == cursor_row_ && column == cursor_column_) return;
  AppendCursorAddress(out_, column, row);
  cursor_row_ = row;
  cursor_column_ = column;
}

// Attributes are set from a reset of all (the one way every terminal
// description gives to turn one off); colours alone change by themselves.
void TerminalConsole::UsePen(const Look& look) {
  const bool same_attributes = pen_.valid && pen_.attributes == look.attributes;
  if (SamePen(pen_, look)) return;
  if (!same_attributes) AppendAttributes(out_, look.attributes);
  if (colours_) AppendColours(out_, look.foreground, look.background);
  pen_ = look;
  pen_.valid = true;
}

void TerminalConsole::PutGlyph(char32_t glyph) {
  AppendUtf8(out_, glyph);
  // At the right margin the terminal's cursor waits or wraps: either way it
  // is placed anew for the next glyph.
  if (++cursor_column_ >= columns_) cursor_row_ = -1;
}

// The whole terminal black (at once where its clear paints the background,
// elsewhere with blanks), nothing of the picture known to be shown.
void TerminalConsole::ClearTerminal() {
  Look blank;
  blank.valid = true;
  pen_.valid = false;
  UsePen(blank);
  AppendClear(out_);
  cursor_row_ = -1;
  if (colours_ && !clear_paints_background_) {
    for (int row = 0; row < lines_; ++row) {
      MoveTo(0, row);
      const bool last = row == lines_ - 1 && last_corner_scrolls_;
      out_.append(static_cast<std::size_t>(columns_ - (last ? 1 : 0)), ' ');
      cursor_row_ = -1;
    }
  }
  for (Look& look : shown_) look = blank;
  for (Look& look : wanted_) look.valid = false;
  std::fill(row_changed_.begin(), row_changed_.end(), 1);
  if (overlay_ != nullptr) overlay_->Forget();
}

// One write for the whole picture; a terminal that takes part of it at a
// time gets the rest at once. A terminal that is gone takes nothing: the
// next key read finds it gone.
void TerminalConsole::SendPicture() {
  std::size_t sent = 0;
  while (sent < out_.size()) {
    const ssize_t count = ::write(output_, out_.data() + sent, out_.size() - sent);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd ready{output_, POLLOUT, 0};
      ::poll(&ready, 1, kKeyWaitMilliseconds);
    } else if (count < 0 && errno == EINTR) {
      // The last picture, sent as the console goes, is sent whole: nothing
      // may be thrown from there.
      if (!ending_) CheckTermination();
    } else {
      break;
    }
  }
  out_.clear();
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

// <term.h> names every capability by a macro (lines, columns and hundreds
// more), so it comes after everything else. The capability is read from the
// description as loaded: tigetstr would look its name up in a table that is
// made at the first lookup, and crashes when memory for that table is short.
#include <term.h>

namespace bramble {
namespace {

bool Present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

bool CanPlaceCursor() { return Present(cursor_address); }
bool ClearPaintsBackground() { return back_color_erase; }
bool LastCornerScrolls() { return auto_right_margin && !eat_newline_glitch; }
bool HasColourCodes() { return Present(set_a_foreground) && Present(set_a_background); }

// tputs hands its bytes to a function of one int; the picture they go into.
std::string* appending_to = nullptr;

extern "C" int AppendByte(int byte) {
  *appending_to += static_cast<char>(byte);
  return byte;
}

void Append(std::string& out, const char* code) {
  if (!Present(code)) return;
  appending_to = &out;
  tputs(code, 1, AppendByte);
  appending_to = nullptr;
}

// The terminal's own cursor address takes the row first.
void AppendCursorAddress(std::string& out, int column, int row) {
  Append(out, tiparm(cursor_address, row, column));
}

void AppendAttributes(std::string& out, std::uint8_t attributes) {
  Append(out, exit_attribute_mode);
  if ((attributes & kBold) != 0) Append(out, enter_bold_mode);
  if ((attributes & kBlink) != 0) Append(out, enter_blink_mode);
  if ((attributes & kReverse) != 0) Append(out, enter_reverse_mode);
}

void AppendColours(std::string& out, int foreground, int background) {
  Append(out, tiparm(set_a_foreground, foreground));
  Append(out, tiparm(set_a_background, background));
}

void AppendClear(std::string& out) { Append(out, clear_screen); }
void AppendClearToLineEnd(std::string& out) { Append(out, clr_eol); }
void AppendOriginalColours(std::string& out) { Append(out, orig_pair); }

// What the console and endwin send at its end: ordinary characters in the
// terminal's own colours, the cursor shown, the keypad and the screen of the
// shell.
std::string ScreenResetBytes() {
  std::string bytes;
  for (const char* capability : {exit_attribute_mode, orig_pair, cursor_normal, keypad_local, exit_ca_mode}) {
    Append(bytes, capability);
  }
  return bytes;
}

}  // namespace
}  // namespace bramble
