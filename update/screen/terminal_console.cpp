#include "update/screen/terminal_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "update/screen/cp437.h"

// Real functions rather than ncurses' macros, which would clash with names
// such as clear, erase, move and timeout.
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bramble {

namespace {

constexpr double kTimerHertz = 1193182.0 / 65536.0;

// While a wipe runs, the terminal is brought up to date every so many cell
// writes and given a moment, so the wipe is seen as it happens (80 frames for
// a wipe, about a third of a second in all).
constexpr int kWritesPerFrame = 250;
constexpr long kFrameNanoseconds = 3'500'000;

// How long one wait for a key may block before the console looks at its
// signals and the clock again.
constexpr int kKeyWaitMilliseconds = 100;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile std::sig_atomic_t pending_signal = 0;
struct sigaction previous_actions[std::size(kTerminationSignals)];

extern "C" void NoteTerminationSignal(int signal_number) { pending_signal = signal_number; }

// Installed before ncurses starts, so that ncurses keeps its own hands off
// these signals (it would otherwise end the process from its handler).
void CatchTerminationSignals() {
  pending_signal = 0;
  struct sigaction action {};
  action.sa_handler = NoteTerminationSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits ends with EINTR, and the signal is seen
  // at once instead of after a wait that may never end.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &action, &previous_actions[i]);
  }
}

void ReleaseTerminationSignals() {
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &previous_actions[i], nullptr);
  }
}

double SecondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  const std::time_t whole = now.tv_sec;
  localtime_r(&whole, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) / 1e9;
}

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

// A PC scan code for each ncurses function key; F13-F24 are the shifted
// F1-F12 on most terminals, F25-F36 the ones with Ctrl, F49-F60 with Alt.
struct FunctionKey {
  int key;
  int scan;
};
constexpr FunctionKey kFunctionKeys[] = {
    {KEY_UP, 72},    {KEY_DOWN, 80},  {KEY_LEFT, 75},   {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79},   {KEY_PPAGE, 73}, {KEY_NPAGE, 81},  {KEY_IC, 82},    {KEY_DC, 83},
    {KEY_A1, 71},    {KEY_A3, 73},    {KEY_B2, 76},     {KEY_C1, 79},    {KEY_C3, 81},
    {KEY_BTAB, 15},  {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_F(23), 135}, {KEY_F(24), 136},
    {KEY_F(35), 137}, {KEY_F(36), 138}, {KEY_F(59), 139}, {KEY_F(60), 140},
};

int FunctionKeyScan(std::uint32_t code) {
  const int key = static_cast<int>(code);
  for (const FunctionKey& f : kFunctionKeys) {
    if (f.key == key) return f.scan;
  }
  for (int n = 1; n <= 10; ++n) {
    if (key == KEY_F(n)) return 58 + n;       // F1-F10: 59-68
    if (key == KEY_F(12 + n)) return 83 + n;  // shifted: 84-93
    if (key == KEY_F(24 + n)) return 93 + n;  // with Ctrl: 94-103
    if (key == KEY_F(48 + n)) return 103 + n; // with Alt: 104-113
  }
  return 0;
}

const char kTooSmall[] = "Terminal too small: 80x25 needed";

}  // namespace

double DayClockReading(double seconds) {
  const double step = std::floor(seconds * kTimerHertz);
  // A little headroom so a step that starts on a whole hundredth keeps it.
  return std::floor(step * kTimerStepSeconds * 100.0 + 1e-6) / 100.0;
}

double SecondsToNextTimerStep(double seconds) {
  const double step = std::floor(seconds * kTimerHertz);
  return (step + 1) * kTimerStepSeconds - seconds;
}

std::string KeyText(bool function_key, std::uint32_t code) {
  if (function_key) {
    if (code == KEY_ENTER) return "\r";
    if (code == KEY_BACKSPACE) return "\b";
    const int scan = FunctionKeyScan(code);
    return scan == 0 ? std::string() : ExtendedKey(static_cast<std::uint8_t>(scan));
  }
  if (code == 0) return ExtendedKey(3);  // Ctrl-@, as the PC reports it
  if (code == 127) return "\b";       // what most terminals send for Backspace
  const std::optional<std::uint8_t> byte = Cp437FromUnicode(code);
  return byte ? std::string(1, static_cast<char>(*byte)) : std::string();
}

std::unique_ptr<TerminalConsole> TerminalConsole::Create(TextScreen& text_screen, std::string& error) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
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

  CatchTerminationSignals();
  errno = 0;
  ::screen* terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) {
    const int why = errno;
    ReleaseTerminationSignals();
    // ncurses says no in the same way when it found no memory: left empty,
    // the reason tells main that memory ran short.
    error = why == ENOMEM ? std::string() : std::string("the terminal type \"") + type + "\" is unknown";
    return nullptr;
  }
  set_term(terminal);
  const char* place_cursor = tigetstr(const_cast<char*>("cup"));
  if (place_cursor == nullptr || place_cursor == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(terminal);
    ReleaseTerminationSignals();
    error = std::string("the terminal type \"") + type + "\" cannot place the cursor";
    return nullptr;
  }
  try {
    return std::unique_ptr<TerminalConsole>(new TerminalConsole(text_screen, terminal, wide));
  } catch (const std::bad_alloc&) {
    endwin();
    delscreen(terminal);
    ReleaseTerminationSignals();
    error.clear();
    return nullptr;
  }
}

TerminalConsole::TerminalConsole(TextScreen& text_screen, ::screen* terminal, bool wide_glyphs)
    : screen_(text_screen), terminal_(terminal), wide_glyphs_(wide_glyphs) {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(25);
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
  screen_.SetObserver(this);
  Resized();
}

TerminalConsole::~TerminalConsole() {
  screen_.SetObserver(nullptr);
  curs_set(1);
  endwin();
  delscreen(terminal_);
  ReleaseTerminationSignals();
}

void TerminalConsole::CheckTermination() const {
  if (pending_signal != 0) throw TerminationRequested(pending_signal);
}

void TerminalConsole::Flush() {
  CheckTermination();
  wrefresh(stdscr);
  writes_since_flush_ = 0;
}

std::string TerminalConsole::PollKey() {
  Flush();
  ReadPendingInput();
  if (keys_.empty()) return {};
  std::string key = keys_.front();
  keys_.pop_front();
  return key;
}

double TerminalConsole::ReadDayClock() {
  Flush();
  ReadPendingInput();  // keeps resizes and type-ahead moving during long waits
  return DayClockReading(SecondsSinceMidnight());
}

void TerminalConsole::IdleUntilClockStep() {
  CheckTermination();
  // A hair past the step, so the next reading is sure to have moved.
  SleepFor(SecondsToNextTimerStep(SecondsSinceMidnight()) + 0.0005);
  CheckTermination();
}

void TerminalConsole::IdleUntilKey() {
  Flush();
  while (keys_.empty()) {
    wtimeout(stdscr, kKeyWaitMilliseconds);
    wint_t code = 0;
    const int result = wget_wch(stdscr, &code);
    CheckTermination();
    if (result != ERR) {
      Take(result, static_cast<std::uint32_t>(code));
      ReadPendingInput();
    }
  }
}

void TerminalConsole::ReadPendingInput() {
  wtimeout(stdscr, 0);
  for (;;) {
    wint_t code = 0;
    const int result = wget_wch(stdscr, &code);
    if (result == ERR) break;
    Take(result, static_cast<std::uint32_t>(code));
  }
  CheckTermination();
}

void TerminalConsole::Take(int result, std::uint32_t code) {
  const bool function_key = result == KEY_CODE_YES;
  if (function_key && code == KEY_RESIZE) {
    Resized();
    return;
  }
  std::string key = KeyText(function_key, code);
  if (!key.empty()) keys_.push_back(std::move(key));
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
  }
}

void TerminalConsole::CellWritten(int row, int column) {
  CheckTermination();
  DrawCell(row, column);
  if (++writes_since_flush_ >= kWritesPerFrame) {
    wrefresh(stdscr);
    writes_since_flush_ = 0;
    SleepFor(static_cast<double>(kFrameNanoseconds) / 1e9);
  }
}

void TerminalConsole::WindowChanged() {
  CheckTermination();
  DrawAll();
}

}  // namespace bramble
