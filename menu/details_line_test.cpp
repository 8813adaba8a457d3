#include "menu/details_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "menu/testing/menu_fixture.h"
#include "rom_scan/dump_details.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"

namespace bramble {
namespace {

using namespace menu_testing;
using menu_testing::Record;
using testing::TempFrontEnd;

TEST(Menu, DetailsLineShowsCompanyYearCountryMachineAndRom) {
  TempFrontEnd dir;
  TempFrontEnd::WriteBytes(kDatabasePath, Record(1, "Knightmare") + testing::Game(Key(2), "Zanac", "320") +
                                              testing::Game(Key(3), "Zaxxon", "000"));
  TempFrontEnd::WriteBytes(kDumpDetailsPath, EncodeDumpDetails({DetailsOf(1, "JP", "1986", "Konami"),
                                                                DetailsOf(2, "XX", "", "")}));
  WriteRoms({2});
  TempFrontEnd::WriteBytes("roms/home_brew.col", "a homebrew cartridge");
  const MenuRun run = RunWith({Ext(kDown), Ext(kDown), Ext(kDown), Ext(kF10)});
  EXPECT_EQ(run.details_at_keys,
            (std::vector<std::string>{
                " Konami \xFA 1986 \xFA Japan \xFA MSX2, international \xFA no ROM in roms/",
                " XX \xFA MSX2+, Japanese \xFA " + RomPath(2),
                " openMSX's default machine \xFA no ROM in roms/",
                " not in the database \xFA ColecoVision \xFA roms/home_brew.col",
            }));
}

TEST(Menu, RomFileAndZipMemberAreNamedOnTheDetailsLineInCodePage437) {
  const struct {
    OwnedRom rom;
    std::string shown;
  } cases[] = {
      {{"roms/set.zip", "sub/b.rom"}, "roms/set.zip: sub/b.rom"},
      // UTF-8 names as code page 437 letters ("\x82" is "é"), or their base
      // letters; a byte that is no UTF-8 and a control byte as "?".
      {{"roms/Caf\xC3\xA9.rom", ""}, "roms/Caf\x82.rom"},
      {{"roms/\xC5\x8Ckami.zip", "\xC3\xB8ne.rom"}, "roms/Okami.zip: one.rom"},
      {{"roms/lat\xE9n\x1B[2J.rom", ""}, "roms/lat?n?[2J.rom"},
  };
  for (const auto& c : cases) {
    MenuGame game;
    game.settings = "210";
    game.rom = c.rom;
    EXPECT_EQ(DetailsLine(game), "MSX2, international \xFA " + c.shown) << c.rom.path;
  }
}

}  // namespace
}  // namespace bramble
