/*
 * Checks the palette searches against worked colours and against a brute-force search, then the
 * choice of colour mode. ColourModeOf is tested on plain values, and DetectColourMode on the real
 * process environment, which ScopedEnvironment changes for one case at a time and puts back.
 */
#include "picture/colour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace bramble::picture {
namespace {

TEST(Nearest256, PicksFromTheCubeOrTheGreyRamp) {
  struct Case {
    Rgb colour;
    int index;
  };
  // {4, 4, 4} is a tie, 48 from both black and the grey 8, and must go to the cube. {84, 85, 237}
  // checks that each channel rounds on its own: levels 1, 1 and 5 give 16 + 36 + 6 + 5 = 63. {240,
  // 240, 244} lies beyond the last grey, 238, yet is nearer to it than to white.
  const Case cases[] = {
      {{255, 0, 0}, 196},     {{0, 255, 0}, 46},      {{0, 0, 255}, 21},    {{255, 255, 255}, 231},
      {{0, 0, 0}, 16},        {{128, 128, 128}, 244}, {{18, 18, 18}, 233},  {{100, 100, 100}, 241},
      {{238, 238, 238}, 255}, {{4, 4, 4}, 16},        {{250, 3, 1}, 196},   {{95, 135, 175}, 67},
      {{240, 240, 244}, 255}, {{120, 100, 110}, 242}, {{200, 40, 20}, 160}, {{84, 85, 237}, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b});
    EXPECT_EQ(Nearest256(c.colour), c.index);
  }
}

TEST(Nearest256, FindsEachPaletteColourItself) {
  // The round trip is exact because no colour occurs twice from 16 to 255: the greys all end in 8,
  // and no cube level does.
  for (int index = 16; index < 256; ++index) EXPECT_EQ(Nearest256(Xterm256Colour(index)), index) << index;
}

TEST(Nearest256, IsNoFartherThanAnyOtherPaletteColour) {
  auto distance = [](Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
  };
  for (int r = 0; r < 256; r += 17) {
    for (int g = 3; g < 256; g += 23) {
      for (int b = 5; b < 256; b += 29) {
        const Rgb colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                         static_cast<std::uint8_t>(b)};
        // Compares distances, not indices, so that another palette colour equally near does not
        // fail the test.
        const int chosen = distance(colour, Xterm256Colour(Nearest256(colour)));
        for (int index = 16; index < 256; ++index) {
          ASSERT_LE(chosen, distance(colour, Xterm256Colour(index)))
              << r << "," << g << "," << b << " " << index;
        }
      }
    }
  }
}

TEST(Nearest16, PicksTheNearestAnsiColour) {
  EXPECT_EQ(Nearest16({255, 0, 0}), 9);
  EXPECT_EQ(Nearest16({190, 10, 0}), 1);
  EXPECT_EQ(Nearest16({0, 0, 0}), 0);
  EXPECT_EQ(Nearest16({250, 250, 250}), 15);
  EXPECT_EQ(Nearest16({120, 130, 125}), 8);
  EXPECT_EQ(Nearest16({80, 80, 250}), 12);
}

TEST(ToTerminal, GivesTheIndexAndTheColourItStandsFor) {
  EXPECT_EQ(ToTerminal({250, 3, 1}, ColourMode::kTrueColour), (TerminalColour{{250, 3, 1}, 0}));
  EXPECT_EQ(ToTerminal({250, 3, 1}, ColourMode::k256), (TerminalColour{{255, 0, 0}, 196}));
  EXPECT_EQ(ToTerminal({250, 3, 1}, ColourMode::k16), (TerminalColour{{255, 0, 0}, 9}));
}

TEST(ColourModeOf, ReadsColortermThenColoursThenTerm) {
  struct Case {
    TerminalTraits traits;
    ColourMode mode;
  };
  // An exact COLORTERM wins over a low colour count; any other value, such as "yes", is ignored. A
  // "256color" name wins over a count of 8, and 88 colours are too few for the 256-colour palette,
  // so they fall to 16.
  const Case cases[] = {
      {{"truecolor", "xterm", 8}, ColourMode::kTrueColour},
      {{"24bit", "screen", -1}, ColourMode::kTrueColour},
      {{"", "xterm", 256}, ColourMode::k256},
      {{"", "xterm-256color", -1}, ColourMode::k256},
      {{"", "tmux-256color", 8}, ColourMode::k256},
      {{"yes", "xterm", 88}, ColourMode::k16},
      {{"", "xterm", 8}, ColourMode::k16},
      {{"", "linux", -1}, ColourMode::k16},
      {{"", "", -1}, ColourMode::k16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.traits.colorterm << "/" << c.traits.term << "/" << c.traits.colours);
    EXPECT_EQ(ColourModeOf(c.traits), c.mode);
  }
}

// The environment of this process, set for one test and put back after it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied, as the text getenv points to may not outlive the setenv or unsetenv below.
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // A variable that was unset is removed again, which had_ tells apart from one that was set but
    // empty.
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Not a copy: the name must outlive this object, as the literals used here do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(DetectColourMode, ReadsColortermAndTerm) {
  // No terminal is set up here: the environment alone decides.
  struct Case {
    // A null pointer in either field means the variable is unset for the case.
    const char* colorterm;
    const char* term;
    ColourMode mode;
  };
  const Case cases[] = {
      {"truecolor", "xterm", ColourMode::kTrueColour},
      {"24bit", nullptr, ColourMode::kTrueColour},
      {nullptr, "xterm-256color", ColourMode::k256},
      {nullptr, "vt100", ColourMode::k16},
      {nullptr, nullptr, ColourMode::k16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.colorterm ? c.colorterm : "-") << "/" << (c.term ? c.term : "-"));
    // Both are put back at the end of each pass, so no case sees the values of the one before.
    ScopedEnvironment colorterm("COLORTERM", c.colorterm);
    ScopedEnvironment term("TERM", c.term);
    EXPECT_EQ(DetectColourMode(), c.mode);
  }
}

}  // namespace
}  // namespace bramble::picture
