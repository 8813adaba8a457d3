/*
 * Finds the palette colour nearest to an RGB by least squared distance, and settles which palette
 * a terminal gets. ToTerminal runs the search for the mode and returns the index together with the
 * palette's own colour, so a caller sees what the index stands for. DetectColourMode only gathers
 * the environment and terminfo values; ColourModeOf decides from those alone, so it can be tried
 * without a terminal.
 */
#include "picture/colour.h"

#include <term.h>

#include <array>
#include <cstdlib>

namespace bramble::picture {
namespace {

constexpr std::array<std::uint8_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

constexpr std::array<Rgb, 16> kAnsi = {{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

// Left squared, as only the order of distances matters; the largest, 3 * 255 * 255 = 195075, fits
// an int.
int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r;
  const int dg = a.g - b.g;
  const int db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The cube level nearest to one channel: the cube's colours nearest by the
// summed squared distance are nearest in each channel on its own.
int NearestLevel(int value) {
  int best = 0;
  for (int level = 1; level < 6; ++level) {
    if (std::abs(kCubeLevels[level] - value) < std::abs(kCubeLevels[best] - value)) best = level;
  }
  return best;
}

}  // namespace

// Takes 0 to 255. A cube index is 16 + 36r + 6g + b in levels: 67 leaves 51, which is levels 1, 2
// and 3, so {95, 135, 175}.
Rgb Xterm256Colour(int index) {
  if (index < 16) return kAnsi[static_cast<std::size_t>(index)];
  if (index < 232) {
    const int cube = index - 16;
    return {kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]};
  }
  const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
  return {grey, grey, grey};
}

std::uint8_t Nearest256(Rgb colour) {
  const int cube = 16 + 36 * NearestLevel(colour.r) + 6 * NearestLevel(colour.g) + NearestLevel(colour.b);
  // The grey nearest to a colour is the one nearest to its mean: grey n is
  // 8 + 10n, so n is the mean less 8 over 10, rounded.
  const int sum = colour.r + colour.g + colour.b;
  // Works on the sum to stay in integers: {100, 100, 100} gives (300 - 24 + 15) / 30 = 9, the grey
  // 98. White would give 25, past the ramp's last step, 23.
  int step = sum < 24 ? 0 : (sum - 24 + 15) / 30;
  step = step > 23 ? 23 : step;
  const int grey = 232 + step;
  // Strictly nearer: on a tie the cube wins.
  const bool grey_nearer = Distance(colour, Xterm256Colour(grey)) < Distance(colour, Xterm256Colour(cube));
  return static_cast<std::uint8_t>(grey_nearer ? grey : cube);
}

std::uint8_t Nearest16(Rgb colour) {
  std::size_t best = 0;
  for (std::size_t index = 1; index < kAnsi.size(); ++index) {
    if (Distance(colour, kAnsi[index]) < Distance(colour, kAnsi[best])) best = index;
  }
  return static_cast<std::uint8_t>(best);
}

TerminalColour ToTerminal(Rgb colour, ColourMode mode) {
  switch (mode) {
    case ColourMode::kTrueColour:
      return {colour, 0};
    case ColourMode::k256: {
      const std::uint8_t index = Nearest256(colour);
      return {Xterm256Colour(index), index};
    }
    case ColourMode::k16: {
      const std::uint8_t index = Nearest16(colour);
      return {kAnsi[index], index};
    }
  }
  return {colour, 0};
}

ColourMode ColourModeOf(const TerminalTraits& traits) {
  if (traits.colorterm == "truecolor" || traits.colorterm == "24bit") return ColourMode::kTrueColour;
  if (traits.colours >= 256 || traits.term.find("256color") != std::string_view::npos)
    return ColourMode::k256;
  return ColourMode::k16;
}

ColourMode DetectColourMode() {
  auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string_view(value != nullptr ? value : "");
  };
  TerminalTraits traits{environment("COLORTERM"), environment("TERM"), -1};
  // cur_term is null until curses has set the terminal up. A capability that terminfo lacks comes
  // back negative, which counts as unknown.
  if (cur_term != nullptr) traits.colours = tigetnum(const_cast<char*>("colors"));
  return ColourModeOf(traits);
}

}  // namespace bramble::picture
