#include "update/screen/terminal_console.h"

#include <gtest/gtest.h>

#include <cmath>

#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bramble {
namespace {

TEST(DayClockTest, ReadingsMoveInTimerStepsOfFiveOrSixHundredths) {
  double previous = DayClockReading(36000.0);
  EXPECT_DOUBLE_EQ(DayClockReading(0.0), 0.0);
  int steps = 0;
  for (double t = 36000.0; t < 36010.0; t += 0.001) {
    const double reading = DayClockReading(t);
    ASSERT_LE(reading, t + 1e-9);
    ASSERT_GT(reading, t - kTimerStepSeconds - 0.01);
    if (reading != previous) {
      const long hundredths = std::lround((reading - previous) * 100);
      ASSERT_TRUE(hundredths == 5 || hundredths == 6) << t << ": " << hundredths;
      ++steps;
    }
    previous = reading;
  }
  EXPECT_NEAR(steps, 182, 1);  // 18.2 a second
  EXPECT_LE(DayClockReading(86399.9999), 86399.99);
}

TEST(DayClockTest, NextStepIsWithinOneTimerStep) {
  for (double t = 100.0; t < 101.0; t += 0.0137) {
    const double wait = SecondsToNextTimerStep(t);
    ASSERT_GT(wait, 0.0);
    ASSERT_LE(wait, kTimerStepSeconds + 1e-9);
    ASSERT_GT(DayClockReading(t + wait + 1e-4), DayClockReading(t)) << t;
  }
}

TEST(KeyTextTest, FunctionKeysGiveZeroAndTheScanCode) {
  const struct {
    int key;
    int scan;
  } cases[] = {
      {KEY_UP, 72},     {KEY_DOWN, 80},    {KEY_LEFT, 75},    {KEY_RIGHT, 77},   {KEY_HOME, 71},
      {KEY_END, 79},    {KEY_PPAGE, 73},   {KEY_NPAGE, 81},   {KEY_IC, 82},      {KEY_DC, 83},
      {KEY_F(1), 59},   {KEY_F(10), 68},   {KEY_F(11), 133},  {KEY_F(12), 134},  {KEY_F(13), 84},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyText(true, static_cast<std::uint32_t>(c.key)), std::string({'\0', static_cast<char>(c.scan)}))
        << c.key;
  }
}

TEST(KeyTextTest, OrdinaryAndSpecialKeys) {
  const struct {
    bool function_key;
    std::uint32_t code;
    std::string text;
  } cases[] = {
      {false, 'y', "y"},
      {false, 27, "\x1b"},                 // Esc
      {false, 13, "\r"},                   // Enter
      {true, KEY_ENTER, "\r"},             // keypad Enter
      {false, 127, "\b"},                  // Backspace as most terminals send it
      {true, KEY_BACKSPACE, "\b"},
      {false, 3, "\x03"},                  // Ctrl-C is a character, not a signal
      {false, 0, std::string("\0\x03", 2)},  // Ctrl-@
      {false, 0xE9, "\x82"},               // e acute, code page 437 code 130
      {false, 0x20AC, ""},                 // no euro sign on the PC
      {true, KEY_RESIZE, ""},              // no key at all
      {true, KEY_MOUSE, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyText(c.function_key, c.code), c.text) << c.code;
}

}  // namespace
}  // namespace bramble
