// What the files of TerminalConsole share: the terminal's codes from its description, and the key wait.
#pragma once

#include <cstdint>
#include <string>

namespace bramble::terminal_codes {

// How long one wait for a key may block before the console looks at its
// signals and the terminal's size again.
inline constexpr int kKeyWaitMilliseconds = 100;

inline constexpr std::uint8_t kBold = 1;
inline constexpr std::uint8_t kBlink = 2;
inline constexpr std::uint8_t kReverse = 4;

// From the description of the terminal set up last (terminal_codes.cpp):
// whether it has a cursor address, what it does at a clear and in its last
// cell, whether it names its colours as ANSI does; and the codes of the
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

}  // namespace bramble::terminal_codes
