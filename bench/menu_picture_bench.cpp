// A key's response in the menu with the game's picture shown and without
// it: from the key typed on a pseudo-terminal to the moment the menu's text
// for it has reached the terminal (read at once, as a fast terminal
// emulator reads), through the
// real console, key table, drawing and picture overlay, on a 200x60
// terminal with the picture beside the list. Each key moves between two
// games whose screenshots are in the cache, so that every key changes the
// picture (the overlay's worst case). "ahead" types two keys at once: the
// first key's picture is skipped while the second waits, so the second's
// text does not wait for it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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

// A fast terminal emulator that notes when the menu's text arrives: the
// moment of the last read that brought bytes outside a picture (each
// picture stands between ESC 7 and ESC 8), whatever order the console sends
// them in.
class TextClock {
 public:
  TextClock() {
    if (!pty_.ready()) return;
    pty_.SetSize(60, 200);
    input = ::fdopen(::dup(pty_.terminal), "r");
    output = ::fdopen(::dup(pty_.terminal), "w");
    reader_ = std::thread([this] {
      char bytes[65536];
      while (!stop_) {
        pollfd ready{pty_.master, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0) continue;
        const ssize_t count = ::read(pty_.master, bytes, sizeof bytes);
        if (count <= 0) break;
        bool text = false;
        for (ssize_t i = 0; i < count; ++i) {
          if (escape_ && bytes[i] == '7') picture_ = true;
          if (escape_ && bytes[i] == '8') picture_ = false;
          escape_ = bytes[i] == '\x1b';
          if (!picture_ && !escape_ && bytes[i] != '8') text = true;
        }
        if (text) text_at_ = Clock::now().time_since_epoch().count();
        ++reads_;
      }
    });
  }
  ~TextClock() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (input != nullptr) std::fclose(input);
    if (output != nullptr) std::fclose(output);
  }
  bool ready() const { return input != nullptr && output != nullptr; }
  bool Type(std::string_view keys) const {
    return ::write(pty_.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // Waits until nothing more comes for a while, then says when the text came last.
  Clock::time_point LastText() {
    for (long long before = -1; before != reads_;) {
      before = reads_;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return Clock::time_point(Clock::duration(text_at_.load()));
  }

  std::FILE* input = nullptr;
  std::FILE* output = nullptr;

 private:
  testing::PseudoTerminal pty_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::atomic<long long> reads_ = 0;
  std::atomic<Clock::rep> text_at_ = 0;
  bool escape_ = false;  // the reader's alone
  bool picture_ = false;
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

  TextClock terminal;
  if (!terminal.ready()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  ::setenv("TERM", "xterm-256color", 1);
  TextScreen screen;
  std::string error;
  const auto console = TerminalConsole::Create(screen, error, terminal.input, terminal.output);
  if (!console) {
    state.SkipWithError(error.c_str());
    return;
  }
  console->FollowTerminalSize();
  const ScreenArea area = LayoutOf(screen).picture_area;
  if (area.empty()) {
    state.SkipWithError("no room for the picture");
    return;
  }
  MenuPicture picture(picture::ColourMode::kTrueColour);
  console->SetOverlay(&picture);
  // Both pictures made before the keys are timed.
  for (const char* key : {"\x1b[B", "\x1b[A"}) {
    keys.Handle(key[2] == 'B' ? ExtendedKey(80) : ExtendedKey(72));
    picture.Show(PicturePathOf(list), area);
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
      picture.Show(PicturePathOf(list), area);
      DrawMenu(screen, list, keys.prompt());
      console->Flush();
    }
    state.SetIterationTime(std::chrono::duration<double>(terminal.LastText() - typed).count());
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
    ->UseManualTime()
    ->Iterations(400);  // each waits for the terminal to fall quiet, untimed

}  // namespace
}  // namespace bramble
