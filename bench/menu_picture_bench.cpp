// A key's response in the menu with the game's picture shown and without
// it: from the key typed on a pseudo-terminal (read by a fast terminal
// emulator) to the moment the menu's text for it has gone out, through the
// real console, key table, drawing and picture overlay, on a 200x60
// terminal with the picture beside the list. Each key moves between two
// games whose screenshots are in the cache, so that every key changes the
// picture (the overlay's worst case). "ahead" types two keys at once: the
// first key's picture is skipped while the second waits, so the second's
// text does not wait for it.
#include <benchmark/benchmark.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/front_end_names.h"
#include "common/testing/pseudo_terminal.h"
#include "common/testing/temp_front_end.h"
#include "menu/menu_database.h"
#include "menu/menu_drawing.h"
#include "menu/menu_keys.h"
#include "menu/menu_list.h"
#include "menu/menu_picture.h"
#include "menu/saved_state.h"
#include "picture/testing/png_writer.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/terminal_console.h"

namespace bramble {
namespace {

using Clock = std::chrono::steady_clock;

// The overlay as the menu has it, noting when the console asks it: just
// after the cells of a paint have gone out.
class TimedOverlay final : public ConsoleOverlay {
 public:
  explicit TimedOverlay(MenuPicture& picture) : picture_(picture) {}
  void AppendTo(std::string& out, int columns, int lines) override {
    text_out = Clock::now();
    picture_.AppendTo(out, columns, lines);
  }
  void Forget() override { picture_.Forget(); }
  Clock::time_point text_out;

 private:
  MenuPicture& picture_;
};

const std::string kIds[2] = {std::string(40, 'a'), std::string(40, 'b')};

// Arguments: with the pictures (0 or 1), keys typed two at a time (0 or 1).
void BM_MenuKeyResponse(benchmark::State& state) {
  const bool pictures = state.range(0) != 0;
  const bool ahead = state.range(1) != 0;
  testing::TempFrontEnd folder;
  std::string database;
  for (const std::string& id : kIds) database += bramble::testing::Game(id, "Game " + id.substr(0, 1), "210");
  testing::TempFrontEnd::WriteBytes(kDatabasePath, database);
  if (pictures) {
    std::filesystem::create_directories(kStatesDirectory);
    for (int n = 0; n < 2; ++n) {
      testing::TempFrontEnd::WriteBytes(StatePath(kIds[n]), "state");
      picture::testing::WritePng(PicturePath(kIds[n]), picture::testing::TiledScreen(640 - n, 480));
    }
  }
  MenuList list(MenuDatabase::Read(PosixFileSystem()), OwnedGames{});
  MenuKeys keys(list, PosixFileSystem());

  testing::TerminalEmulator terminal(false);
  if (!terminal.ready()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  winsize size{};
  size.ws_row = 60;
  size.ws_col = 200;
  ::ioctl(::fileno(terminal.output), TIOCSWINSZ, &size);
  ::setenv("TERM", "xterm-256color", 1);
  TextScreen screen;
  std::string error;
  const auto console = TerminalConsole::Create(screen, error, terminal.input, terminal.output);
  if (!console) {
    state.SkipWithError(error.c_str());
    return;
  }
  MenuPicture picture(picture::ColourMode::kTrueColour);
  TimedOverlay overlay(picture);
  console->SetOverlay(&overlay);
  // Both pictures made before the keys are timed.
  for (const char* key : {"\x1b[B", "\x1b[A"}) {
    keys.Handle(key[2] == 'B' ? ExtendedKey(80) : ExtendedKey(72));
    picture.Show(PicturePathOf(list), false);
    DrawMenu(screen, list, keys.prompt());
    console->Flush();
    picture.WaitUntilIdle();
    console->Flush();
  }
  bool down = true;
  for (auto _ : state) {
    const Clock::time_point typed = Clock::now();
    const int count = ahead ? 2 : 1;
    std::string typing;
    for (int k = 0; k < count; ++k, down = !down) typing += down ? "\x1b[B" : "\x1b[A";
    terminal.Type(typing);
    for (int k = 0; k < count; ++k) {
      std::string key;
      while ((key = console->PollKey()).empty()) console->IdleUntilKey();
      keys.Handle(key);
      picture.Show(PicturePathOf(list), false);
      DrawMenu(screen, list, keys.prompt());
      console->Flush();
    }
    state.SetIterationTime(std::chrono::duration<double>(overlay.text_out - typed).count());
  }
  console->SetOverlay(nullptr);
}
BENCHMARK(BM_MenuKeyResponse)
    ->ArgNames({"pictures", "ahead"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

}  // namespace
}  // namespace bramble
