// The terminal's codes, read from the description (terminfo) of the terminal set up last.
#include "update/screen/terminal_codes.h"

// Real functions rather than ncurses' macros, which would clash with names
// such as clear, erase, move and timeout.
#define NCURSES_NOMACROS 1
#include <curses.h>
// <term.h> names every capability by a macro (lines, columns and hundreds
// more), so it comes after everything else. The capability is read from the
// description as loaded: tigetstr would look its name up in a table that is
// made at the first lookup, and crashes when memory for that table is short.
#include <term.h>

namespace bramble::terminal_codes {
namespace {

bool Present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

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

}  // namespace

bool CanPlaceCursor() { return Present(cursor_address); }
bool ClearPaintsBackground() { return back_color_erase; }
bool LastCornerScrolls() { return auto_right_margin && !eat_newline_glitch; }
bool HasColourCodes() { return Present(set_a_foreground) && Present(set_a_background); }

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

}  // namespace bramble::terminal_codes
