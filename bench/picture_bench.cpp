// The game's picture on the key path and off it. On the key path: the
// cache's lookup of a ready picture and the drawing of its cells, written to
// a pseudo-terminal read by a fast terminal emulator, beside the same key's
// text without the picture (the lines a key changes, and a whole screen).
// Off it: the decode and scaling of a 640x480 screenshot, as the cache's
// thread does it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "common/testing/pseudo_terminal.h"
#include "common/testing/temp_front_end.h"
#include "picture/cell_grid.h"
#include "picture/picture_cache.h"
#include "picture/png_image.h"
#include "picture/render.h"
#include "picture/testing/png_writer.h"

namespace bramble::picture {
namespace {

using std::chrono_literals::operator""s;

// Text rows as the menu draws them: a cursor move, a colour, the row's text.
std::string TextRows(int rows, int columns) {
  std::string out;
  for (int row = 0; row < rows; ++row) {
    out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0;37;44m";
    for (int column = 0; column < columns; ++column) out += static_cast<char>('A' + (row + column) % 26);
  }
  return out + "\x1b[0m";
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// Arguments: the text rows the key redraws, the screen's columns, the
// picture's area, and the picture: 0 none, 1 the same game's (drawn by the
// first key alone), 2 another game's at each key (two pictures in turn).
void BM_KeyResponse(benchmark::State& state) {
  const int text_rows = static_cast<int>(state.range(0));
  const int screen_columns = static_cast<int>(state.range(1));
  const int picture_columns = static_cast<int>(state.range(2));
  const int picture_rows = static_cast<int>(state.range(3));
  const int pictures = static_cast<int>(state.range(4));
  bramble::testing::TempFrontEnd folder;
  const std::string names[2] = {"one.png", "two.png"};
  PictureCache cache;
  for (int n = 0; n < pictures; ++n) {
    testing::WritePng(names[n], testing::TiledScreen(640 - n, 480));
    cache.Get(names[n], picture_columns, picture_rows, ColourMode::kTrueColour);
    if (!cache.WaitUntilIdle(30s)) state.SkipWithError("the picture was not made");
  }
  bramble::testing::TerminalEmulator terminal(false);
  if (!terminal.ready()) state.SkipWithError("no pseudo-terminal");
  const int fd = ::fileno(terminal.output);
  const std::string text = TextRows(text_rows, screen_columns);
  PictureSlot slot;
  std::string frame;
  std::size_t key = 0;
  for (auto _ : state) {
    frame = text;
    if (pictures > 0) {
      const PictureLookup picture = cache.Get(names[key++ % static_cast<std::size_t>(pictures)],
                                              picture_columns, picture_rows, ColourMode::kTrueColour);
      if (picture.status != PictureStatus::kReady) state.SkipWithError("the picture is not kept");
      slot.Draw(frame, picture.grid, screen_columns - picture_columns, 2);
    }
    WriteAll(fd, frame);
  }
  state.counters["bytes"] = static_cast<double>(frame.size());
}
// 80x24 and 200x60 screens: three changed lines, or the whole screen; without
// a picture, with the details area's picture, and (200x60) with a large one.
BENCHMARK(BM_KeyResponse)
    ->ArgNames({"text_rows", "columns", "picture_columns", "picture_rows", "pictures"})
    ->Args({3, 80, 0, 0, 0})
    ->Args({3, 80, 32, 12, 1})
    ->Args({3, 80, 32, 12, 2})
    ->Args({24, 80, 0, 0, 0})
    ->Args({24, 80, 32, 12, 1})
    ->Args({24, 80, 32, 12, 2})
    ->Args({60, 200, 0, 0, 0})
    ->Args({60, 200, 80, 30, 1})
    ->Args({60, 200, 80, 30, 2})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The drawing alone, into memory, per colour mode.
void BM_RenderCachedPicture(benchmark::State& state) {
  const auto mode = static_cast<ColourMode>(state.range(2));
  const CellGrid grid = ScaleToCells(testing::TiledScreen(640, 480), static_cast<int>(state.range(0)),
                                     static_cast<int>(state.range(1)), mode);
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendPicture(out, grid, 40, 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RenderCachedPicture)
    ->ArgNames({"columns", "rows", "mode"})
    ->Args({32, 12, 0})
    ->Args({32, 12, 1})
    ->Args({80, 30, 0})
    ->Args({80, 30, 1})
    ->Unit(benchmark::kMicrosecond);

// The cache's lookup of a ready picture: one stat and a look through 8 grids.
void BM_CacheLookup(benchmark::State& state) {
  bramble::testing::TempFrontEnd folder;
  PictureCache cache;
  for (int n = 0; n < 8; ++n) {
    const std::string name = "shot" + std::to_string(n) + ".png";
    testing::WritePng(name, testing::Quadrants(64, 48));
    cache.Get(name, 32, 12, ColourMode::kTrueColour);
    if (!cache.WaitUntilIdle(30s)) state.SkipWithError("the picture was not made");
  }
  for (auto _ : state) {
    const PictureLookup picture = cache.Get("shot0.png", 32, 12, ColourMode::kTrueColour);
    benchmark::DoNotOptimize(picture.grid.get());
  }
}
BENCHMARK(BM_CacheLookup)->Unit(benchmark::kMicrosecond);

// Off the key path: a 640x480 screenshot decoded from its file, and then
// scaled into the area.
void BM_DecodeAndScale(benchmark::State& state) {
  bramble::testing::TempFrontEnd folder;
  testing::WritePng("shot.png", testing::TiledScreen(640, 480));
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  for (auto _ : state) {
    const DecodedImage decoded = DecodePngFile("shot.png");
    if (!decoded.ok()) state.SkipWithError("the screenshot did not decode");
    if (columns > 0) {
      const CellGrid grid = ScaleToCells(decoded.image, columns, rows, ColourMode::k256);
      benchmark::DoNotOptimize(grid.cells.data());
    }
  }
}
// 0 x 0: the decode alone.
BENCHMARK(BM_DecodeAndScale)
    ->ArgNames({"columns", "rows"})
    ->Args({0, 0})
    ->Args({32, 12})
    ->Args({80, 30})
    ->Args({200, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bramble::picture
