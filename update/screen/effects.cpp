#include "update/screen/effects.h"

#include <algorithm>

#include "update/screen/day_clock.h"

namespace bramble {

namespace {

constexpr int kWipeColours[4] = {2, 10, 2, 0};
constexpr int kWipeCharacters = 5000;  // per pass
// The wipe is shown as an animation: a frame after every so many characters,
// 80 frames in all, each held for the console's frame time.
constexpr int kWipeCharactersPerFrame = 250;

constexpr std::uint8_t kAnswerMark = 220;  // lower half block
constexpr int kAnswerMarkColour = 18;      // blinking green

// One character at (column, row) in `colour`, followed by a line end, as
// every character of the wipe, the trail and the answer mark is written.
void PutCharacter(TextScreen& screen, int colour, int column, int row, char code) {
  screen.SetForeground(colour);
  screen.Locate(column, row);
  screen.WriteText(std::string_view(&code, 1));
  screen.LineEnd();
}

}  // namespace

void ScreenWipe(Ui& ui) {
  for (const int colour : kWipeColours) {
    for (int i = 0; i < kWipeCharacters; ++i) {
      // Always three draws per character, in this order.
      const int column = static_cast<int>(ui.random.Draw() * 80) + 1;
      const int row = static_cast<int>(ui.random.Draw() * 23) + 1;
      const int code = static_cast<int>(ui.random.Draw() * 32) + 32;
      PutCharacter(ui.screen, colour, column, row, static_cast<char>(code));
      if ((i + 1) % kWipeCharactersPerFrame == 0) ui.console.PresentFrame();
    }
  }
  ui.screen.SetForeground(7);
  ui.screen.SetBackground(0);
  ui.screen.Clear();
}

void TrailPrint(Ui& ui, std::string_view text, int column, int row) {
  // The utility's own calls keep the text on its row; anything longer is cut
  // at column 80 rather than spilling onto the next rows.
  const auto room = static_cast<std::size_t>(std::max(0, kColumns - column + 1));
  text = text.substr(0, std::min(text.size(), room));
  const int length = static_cast<int>(text.size());
  if (length == 0) {
    ui.screen.SetForeground(2);
    ui.screen.Locate(column, row);
    ui.screen.LineEnd();
    return;
  }
  const auto put = [&](int colour, int index) {
    PutCharacter(ui.screen, colour, column + index - 1, row, text[static_cast<std::size_t>(index - 1)]);
  };
  for (int k = 1; k <= length + 3; ++k) {
    const int head = std::min(k, length);
    const int mid = std::min(std::max(k - 1, 1), length);
    const int tail = std::min(std::max(k - 2, 1), length);
    put(15, head);
    put(10, mid);
    put(2, tail);
    WaitSeconds(ui, 0.01);
  }
}

void WaitSeconds(Ui& ui, double seconds) {
  double previous = ui.console.ReadDayClock();
  const double target = previous + seconds;
  double day_offset = 0;  // whole days passed since the wait began
  for (;;) {
    ui.console.IdleUntilClockStep();
    double reading = ui.console.ReadDayClock() + day_offset;
    if (reading < previous) {
      // The clock started again at 0: midnight passed during the wait.
      day_offset += kSecondsPerDay;
      reading += kSecondsPerDay;
    }
    previous = reading;
    if (reading >= target) return;
  }
}

void WaitAnyKey(Ui& ui) {
  DiscardTypeAhead(ui);
  AwaitKeyPress(ui);
}

void DiscardTypeAhead(Ui& ui) {
  while (!ui.console.PollKey().empty()) {
  }
}

void AwaitKeyPress(Ui& ui) {
  while (ui.console.PollKey().empty()) ui.console.IdleUntilKey();
}

std::string ReadKeyUpper(Ui& ui) {
  std::string key = ui.console.PollKey();
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

char AwaitAnswer(Ui& ui, std::string_view accepted) {
  for (;;) {
    const std::string key = ReadKeyUpper(ui);
    if (key.empty()) {
      ui.console.IdleUntilKey();
      continue;
    }
    if (key.size() == 1 && key[0] != '\0' && accepted.find(key[0]) != std::string_view::npos) {
      return key[0];
    }
  }
}

void ShowAnswerMark(Ui& ui, int column, int row) {
  PutCharacter(ui.screen, kAnswerMarkColour, column, row, static_cast<char>(kAnswerMark));
}

}  // namespace bramble
