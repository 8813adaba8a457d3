// The colours a terminal can show: 24-bit colour, xterm's 256-colour palette
// (the 6x6x6 cube and the 24 greys) or the 16 ANSI colours, the nearest
// palette colour to any RGB, and which of them a terminal has.
#pragma once

#include <cstdint>
#include <string_view>

#include "picture/png_image.h"

namespace bramble::picture {

enum class ColourMode { kTrueColour, k256, k16 };

// A colour as the terminal is sent it: in true colour `rgb` itself; in the
// palette modes the palette `index` (16-255 of the cube and greys, or 0-15),
// with `rgb` the colour that index stands for.
struct TerminalColour {
  Rgb rgb;
  std::uint8_t index = 0;
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

// The colour of a palette index as xterm shows it by default.
Rgb Xterm256Colour(int index);
// The nearest of the cube and the grey ramp (16-255) by squared distance
// over RGB; the 16 system colours are left out, as terminals vary in them.
std::uint8_t Nearest256(Rgb colour);
// The nearest of the 16 ANSI colours (xterm's defaults), by the same distance.
std::uint8_t Nearest16(Rgb colour);

TerminalColour ToTerminal(Rgb colour, ColourMode mode);

// What the terminal says of itself: $COLORTERM, $TERM and terminfo's
// "colors" (negative where unknown).
struct TerminalTraits {
  std::string_view colorterm;
  std::string_view term;
  int colours = -1;
};
ColourMode ColourModeOf(const TerminalTraits& traits);

// The same for this process's terminal: the environment, and terminfo's
// "colors" once the terminal is set up (after initscr or setupterm; before,
// $TERM alone decides).
ColourMode DetectColourMode();

}  // namespace bramble::picture
