/*
 * Runs the cache with its real background thread on PNG files written for each test. A typical
 * test asks once to queue the picture, waits until the cache is idle and asks again for the
 * result. Since a cached answer and a fresh one look alike, the tests tell them apart by the
 * grid's pointer, by generation() or by a kPending status.
 */
#include "picture/picture_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "common/testing/temp_front_end.h"
#include "picture/testing/png_writer.h"

namespace bramble::picture {
namespace {

using std::chrono_literals::operator""s;

constexpr Rgb kRed{255, 0, 0};

// Sets the file's time, so that a rewrite within the same clock tick still
// counts as a new file.
void SetTime(const std::string& path, long seconds) {
  // The access time, then the modification time; only the second is part of the cache's key.
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// The first Get queues the picture, if it is not kept already, and the second collects the grid or
// the failure. The 30 seconds are a limit, not a delay: the wait returns as soon as the cache is
// idle.
PictureLookup GetWhenIdle(PictureCache& cache, const std::string& path, int columns, int rows,
                          ColourMode mode = ColourMode::kTrueColour) {
  cache.Get(path, columns, rows, mode);
  EXPECT_TRUE(cache.WaitUntilIdle(30s));
  return cache.Get(path, columns, rows, mode);
}

TEST(PictureCache, SaysNotYetThenGivesTheGrid) {
  bramble::testing::TempFrontEnd folder;
  testing::WritePng("shot.png", testing::Quadrants(64, 48));
  std::atomic<int> ready{0};
  PictureCacheOptions options;
  options.on_ready = [&ready] { ++ready; };
  PictureCache cache(options);

  const PictureLookup first = cache.Get("shot.png", 16, 6, ColourMode::k256);
  EXPECT_EQ(first.status, PictureStatus::kPending);
  EXPECT_EQ(first.grid, nullptr);
  ASSERT_TRUE(cache.WaitUntilIdle(30s));
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(cache.generation(), 1u);

  const PictureLookup second = cache.Get("shot.png", 16, 6, ColourMode::k256);
  ASSERT_EQ(second.status, PictureStatus::kReady);
  // Made by decoding and scaling directly, so the cached grid must equal what the same steps give
  // without the cache.
  const CellGrid expected = ScaleToCells(DecodePngFile("shot.png").image, 16, 6, ColourMode::k256);
  EXPECT_EQ(second.grid->cells, expected.cells);
  EXPECT_EQ(second.grid->At(0, 0)->upper.index, 196);
  // The same grid again, without another decode.
  EXPECT_EQ(cache.Get("shot.png", 16, 6, ColourMode::k256).grid, second.grid);
  EXPECT_EQ(cache.generation(), 1u);
}

TEST(PictureCache, KeepsEachSizeAndModeApart) {
  bramble::testing::TempFrontEnd folder;
  testing::WritePng("shot.png", testing::Quadrants(64, 48));
  PictureCache cache;
  const PictureLookup small = GetWhenIdle(cache, "shot.png", 16, 6);
  const PictureLookup wide = GetWhenIdle(cache, "shot.png", 30, 6);
  const PictureLookup palette = GetWhenIdle(cache, "shot.png", 16, 6, ColourMode::k256);
  ASSERT_EQ(small.status, PictureStatus::kReady);
  ASSERT_EQ(wide.status, PictureStatus::kReady);
  ASSERT_EQ(palette.status, PictureStatus::kReady);
  EXPECT_EQ(small.grid->left, 0);
  // The picture is 16 columns wide in both areas, so in 30 it is centred with (30 - 16) / 2 = 7 to
  // its left.
  EXPECT_EQ(wide.grid->left, 7);
  // True colour leaves the index at 0, while in 256 colours pure red is 196, so a grid handed out
  // for the wrong mode would show here.
  EXPECT_EQ(small.grid->At(0, 0)->upper.index, 0);
  EXPECT_EQ(palette.grid->At(0, 0)->upper.index, 196);
  // The same pointer as before: the two later grids were added beside the first and did not
  // replace it.
  EXPECT_EQ(cache.Get("shot.png", 16, 6, ColourMode::kTrueColour).grid, small.grid);
}

// The top left colour of the picture made of `path` once the cache has it.
Rgb CornerOf(PictureCache& cache, const std::string& path) {
  const PictureLookup lookup = GetWhenIdle(cache, path, 16, 6);
  // The grid is null after a failed decode, and At gives null where the picture does not reach, so
  // both are checked before the colour is read.
  if (lookup.grid == nullptr || lookup.grid->At(0, 0) == nullptr) {
    ADD_FAILURE() << "no picture of " << path;
    return {};
  }
  return lookup.grid->At(0, 0)->upper.rgb;
}

TEST(PictureCache, DecodesANewFileInThePlaceOfTheOld) {
  bramble::testing::TempFrontEnd folder;
  std::vector<std::uint8_t> red = testing::EncodePng(testing::Quadrants(64, 48));
  std::vector<std::uint8_t> blue =
      testing::EncodePng(Image{64, 48, std::vector<Rgb>(64 * 48, Rgb{0, 0, 255})});
  // Of one size (nothing after IEND is read), so that only the time tells them apart.
  red.resize(std::max(red.size(), blue.size()));
  blue.resize(red.size());
  testing::WriteBytes("shot.png", red);
  // Fixed times, far apart, make the old and new file differ in their keys however fast the test
  // runs.
  SetTime("shot.png", 1'000'000);
  PictureCache cache;
  EXPECT_EQ(CornerOf(cache, "shot.png"), kRed);

  testing::WriteBytes("shot.png", blue);
  SetTime("shot.png", 2'000'000);
  // The new time makes a new key, so the answer is "not yet" and not the old red grid.
  EXPECT_EQ(cache.Get("shot.png", 16, 6, ColourMode::kTrueColour).status, PictureStatus::kPending);
  EXPECT_EQ(CornerOf(cache, "shot.png"), (Rgb{0, 0, 255}));

  // The same time, another size.
  red.push_back(0);
  // One byte longer than the blue file and with the same time, so the size alone must bring about
  // the new decode.
  testing::WriteBytes("shot.png", red);
  SetTime("shot.png", 2'000'000);
  EXPECT_EQ(CornerOf(cache, "shot.png"), kRed);
}

TEST(PictureCache, DropsTheLeastRecentlyUsed) {
  bramble::testing::TempFrontEnd folder;
  PictureCacheOptions options;
  options.capacity = 2;
  PictureCache cache(options);
  for (const char* name : {"a.png", "b.png", "c.png"}) testing::WritePng(name, testing::Quadrants(8, 6));
  GetWhenIdle(cache, "a.png", 4, 3);
  GetWhenIdle(cache, "b.png", 4, 3);
  // This lookup changes which one is dropped: the order goes from b, a to a, b, and adding c then
  // pushes out b. Without it a would be lost.
  EXPECT_EQ(cache.Get("a.png", 4, 3, ColourMode::kTrueColour).status,
            PictureStatus::kReady);  // a is newer now
  GetWhenIdle(cache, "c.png", 4, 3);
  EXPECT_EQ(cache.Get("a.png", 4, 3, ColourMode::kTrueColour).status, PictureStatus::kReady);
  EXPECT_EQ(cache.Get("c.png", 4, 3, ColourMode::kTrueColour).status, PictureStatus::kReady);
  // Asked last, because a miss queues b again, and once made it would push out one of the other
  // two.
  EXPECT_EQ(cache.Get("b.png", 4, 3, ColourMode::kTrueColour).status, PictureStatus::kPending);
}

TEST(PictureCache, RemembersAFailureAndSaysWhy) {
  bramble::testing::TempFrontEnd folder;
  std::vector<std::uint8_t> bytes = testing::EncodePng(testing::Quadrants(64, 48));
  // Half of a valid file, so it opens but its data ends early, which is reported as kCorrupt and
  // not kCannotOpen.
  bytes.resize(bytes.size() / 2);
  testing::WriteBytes("cut.png", bytes);
  PictureCache cache;
  // Answered at once without the thread: Get finds no file and queues nothing.
  const PictureLookup missing = cache.Get("missing.png", 16, 6, ColourMode::kTrueColour);
  EXPECT_EQ(missing.status, PictureStatus::kFailed);
  EXPECT_EQ(missing.error, DecodeError::kCannotOpen);

  const PictureLookup cut = GetWhenIdle(cache, "cut.png", 16, 6);
  EXPECT_EQ(cut.status, PictureStatus::kFailed);
  EXPECT_EQ(cut.error, DecodeError::kCorrupt);
  EXPECT_EQ(cut.grid, nullptr);
  // Not decoded again at the next key.
  const std::uint64_t generation = cache.generation();
  EXPECT_EQ(cache.Get("cut.png", 16, 6, ColourMode::kTrueColour).status, PictureStatus::kFailed);
  // If the lookup above had queued a decode, this wait would let it finish and the count below
  // would show it.
  EXPECT_TRUE(cache.WaitUntilIdle(30s));
  EXPECT_EQ(cache.generation(), generation);
}

TEST(PictureCache, ServesTheNewestRequestFirstAndDropsTheOldest) {
  bramble::testing::TempFrontEnd folder;
  std::vector<std::string> names;
  for (int n = 0; n < 12; ++n) {
    names.push_back("shot" + std::to_string(n) + ".png");
    testing::WritePng(names.back(), testing::TiledScreen(640, 480));
  }
  PictureCacheOptions options;
  // With room for two, each new request pushes out the oldest waiting one, so after the last the
  // queue holds at most shot11 and shot10. The bound on generation() relies on the requests coming
  // in faster than the thread makes pictures.
  options.queue = 2;
  PictureCache cache(options);
  for (const std::string& name : names) cache.Get(name, 80, 24, ColourMode::kTrueColour);
  ASSERT_TRUE(cache.WaitUntilIdle(60s));
  // At most the one under way when the later ones came, and the two last.
  EXPECT_LE(cache.generation(), 3u);
  // Both are still kept, as the three pictures at most fit in the default capacity of 8.
  EXPECT_EQ(cache.Get(names[11], 80, 24, ColourMode::kTrueColour).status, PictureStatus::kReady);
  EXPECT_EQ(cache.Get(names[10], 80, 24, ColourMode::kTrueColour).status, PictureStatus::kReady);
}

TEST(PictureCache, EndsWithDecodesStillWaiting) {
  bramble::testing::TempFrontEnd folder;
  testing::WritePng("big.png", testing::TiledScreen(640, 480));
  for (int round = 0; round < 5; ++round) {
    // Destroyed at the end of each round, most likely with requests still queued; the test passes
    // only if the destructor returns.
    PictureCache cache;
    // Ten widths are ten different keys, and the cache is new in each round, so every lookup is a
    // miss and adds to the queue.
    for (int columns = 10; columns < 20; ++columns) {
      EXPECT_NE(cache.Get("big.png", columns, 10, ColourMode::kTrueColour).status, PictureStatus::kFailed);
    }
  }
}

}  // namespace
}  // namespace bramble::picture
