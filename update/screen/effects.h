// The update utility's screen operations, written once against a TextScreen and
// a Console: the wipe, the trail, the waits, the key reads and the answer mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "update/screen/console.h"
#include "update/screen/random_source.h"
#include "update/screen/text_screen.h"

namespace bramble {

// Everything the screens of the update utility are drawn with.
struct Ui {
  TextScreen& screen;
  Console& console;
  RandomSource random{};
};

// The four colour passes of random characters, then a clear in 7 on 0; the
// cursor ends at row 1, column 1.
void ScreenWipe(Ui& ui);

// Writes `text` (1-80 bytes) at (column, row) behind a white head and a
// light-green character, pausing one clock step after each of L + 3 steps.
// Leaves foreground 2 and the cursor at column 1 of row + 1.
void TrailPrint(Ui& ui, std::string_view text, int column, int row);

// Busy-waits (sleeping between clock steps) until `seconds` have passed on the
// day clock. A wait that crosses midnight ends after its duration.
void WaitSeconds(Ui& ui, double seconds);

// Discards the keys typed ahead, then waits for one key press and discards it.
void WaitAnyKey(Ui& ui);
// The two halves of WaitAnyKey: empty the type-ahead queue; wait for a key
// press and take it.
void DiscardTypeAhead(Ui& ui);
void AwaitKeyPress(Ui& ui);

// One non-blocking key read, a-z upper-cased.
std::string ReadKeyUpper(Ui& ui);

// Reads keys with ReadKeyUpper, sleeping while none waits, until one of
// `accepted` (single characters) arrives; returns it. Every other key, an
// extended key included, is passed over.
char AwaitAnswer(Ui& ui, std::string_view accepted);

// The blinking lower half block (character 220) in colour 18 at (column, row);
// leaves foreground 18 and the cursor at column 1 of row + 1.
void ShowAnswerMark(Ui& ui, int column, int row);

}  // namespace bramble
