#include "menu/skipped_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/key_decoder.h"
#include "common/testing/temp_front_end.h"
#include "menu/menu.h"
#include "menu/menu_drawing.h"
#include "menu/testing/menu_fixture.h"
#include "rom_scan/testing/scan_fixture.h"

namespace bramble {
namespace {

using namespace menu_testing;
using testing::TempFrontEnd;

constexpr std::uint8_t kF8 = scan::kF1 + 7;

// The rows of the screen at each wait for a key.
std::vector<std::vector<std::string>> ScreensAt(const std::vector<Stroke>& strokes) {
  ScriptedConsole console;
  for (const Stroke& s : strokes) {
    if (s.key.empty()) {
      console.TypeExtendedLater(s.scan);
    } else {
      console.TypeLater(s.key);
    }
  }
  TextScreen screen;
  std::vector<std::vector<std::string>> screens;
  console.OnKeyIdle([&] {
    std::vector<std::string> rows;
    for (int row = 1; row <= kRows; ++row) rows.push_back(screen.TrimmedRow(row));
    screens.push_back(rows);
  });
  EXPECT_EQ(RunMenu(screen, console, PosixFileSystem()), "exit");
  return screens;
}

// Files that give no game are counted on the status line; F8 lists them
// with why in place of the games, and the next key only takes the list away.
TEST(Menu, SkippedFilesAreCountedAndListedWithWhy) {
  TempFrontEnd dir;
  WriteDatabase(2);
  WriteRoms({1});
  testing::Write("roms/bad.zip", "PK but no archive");
  testing::Write("roms/empty.rom", "");
  const std::vector<std::vector<std::string>> screens =
      ScreensAt({Ext(kF8), {"\x1b"}, Ext(kDown), Ext(kF10)});
  ASSERT_EQ(screens.size(), 4u);
  const std::string status = " 1 of 2 games  2 files skipped: F8";
  EXPECT_EQ(screens[0][kMenuCountRow - 1], status + std::string(79 - status.size() - 3, ' ') + "1/2");
  EXPECT_EQ(screens[1][kMenuFirstListRow - 1],
            " Files of roms/ that give no game (any key: back to the list):");
  EXPECT_EQ(screens[1][kMenuFirstListRow], " roms/bad.zip: not a zip archive that can be read");
  EXPECT_EQ(screens[1][kMenuFirstListRow + 1], " roms/empty.rom: smaller than 16 bytes, too small for a ROM");
  // Esc took the list away and did not end the menu; the list is back.
  EXPECT_EQ(screens[2][kMenuFirstListRow - 1], " \x10\xFB Game 1");
  EXPECT_EQ(screens[3][kMenuCountRow - 1], status + std::string(79 - status.size() - 3, ' ') + "2/2");
}

TEST(Menu, NothingSkippedIsSaid) {
  TempFrontEnd dir;
  WriteDatabase(1);
  WriteRoms({1});
  const std::vector<std::vector<std::string>> screens = ScreensAt({Ext(kF8), Ext(kF10)});
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0][kMenuCountRow - 1], " 1 of 1 game" + std::string(79 - 12 - 3, ' ') + "1/1");
  EXPECT_EQ(screens[1][kMenuCountRow - 1], " No file of roms/ was skipped.");
}

// More files than rows: as many as fit, then how many more.
TEST(SkippedView, ListsWhatFitsThenHowManyMore) {
  std::vector<SkippedFile> skipped;
  for (int n = 0; n < 30; ++n)
    skipped.push_back({"roms/f" + std::to_string(100 + n) + ".rom", SkipReason::kTooSmall});
  skipped[0].path = "roms/" + std::string(100, 'x') + ".zip";
  skipped[0].reason = SkipReason::kNotAnArchive;
  TextScreen screen;
  DrawSkippedFiles(screen, LayoutOf(screen), skipped);
  EXPECT_EQ(screen.TrimmedRow(kMenuFirstListRow + 1), " roms/" + std::string(72, 'x') + "\xAF");
  EXPECT_EQ(screen.TrimmedRow(kMenuFirstListRow + 2),
            " roms/f101.rom: smaller than 16 bytes, too small for a ROM");
  EXPECT_EQ(screen.TrimmedRow(kMenuFirstListRow + kMenuListRows - 1), " ... and 12 more");
}

}  // namespace
}  // namespace bramble
