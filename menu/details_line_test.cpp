#include "menu/details_line.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// File names as they are: code page 437's own characters as its codes, any
// other that fills one cell as itself beside a "?" that stands for it where
// the terminal cannot show it; control bytes and bytes that are no UTF-8 as
// "?", and what fills no single cell in plain Latin letters.
TEST(Menu, RomFileAndZipMemberAreNamedOnTheDetailsLineAsTheyAre) {
  const std::string before = "MSX2, international \xFA ";
  const struct {
    OwnedRom rom;
    std::string codes;
    std::vector<std::pair<std::size_t, char32_t>> beyond;
  } cases[] = {
      {{"roms/set.zip", "sub/b.rom"}, "roms/set.zip: sub/b.rom", {}},
      {{"roms/Caf\xC3\xA9.rom", ""}, "roms/Caf\x82.rom", {}},
      {{"roms/\xC5\x8Ckami.zip", "\xC3\xB8ne.rom"},
       "roms/?kami.zip: ?ne.rom",
       {{5, U'\u014C'}, {16, U'\u00F8'}}},
      {{"roms/\xCE\xA9\xD0\x96.rom", ""}, "roms/\xEA?.rom", {{6, U'\u0416'}}},  // Omega is 437's, Zhe is not
      {{"roms/lat\xE9n\x1B[2J\xC2\x9B.rom", ""}, "roms/lat?n?[2J?.rom", {}},
      {{"roms/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.rom", ""}, "roms/???.rom", {}},  // wide: no one cell each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rom.path);
    MenuGame game;
    game.settings = "210";
    game.rom = c.rom;
    std::vector<std::pair<std::size_t, char32_t>> beyond;
    for (const auto& [at, glyph] : c.beyond) beyond.emplace_back(before.size() + at, glyph);
    EXPECT_EQ(DetailsText(game), (ShownText{before + c.codes, beyond}));
  }
}

// A line longer than the row ends in the cut mark, and the characters
// beyond code page 437 stand in their cells on the screen.
TEST(Menu, DetailsLineMarksItsCutAndShowsNamesAsTheyAre) {
  TempFrontEnd dir;
  std::filesystem::create_directories("roms");
  const std::string name = "roms/\xC5\x8C" + std::string(90, 'k') + ".rom";
  TempFrontEnd::WriteBytes(name, "a homebrew cartridge");
  const MenuRun run = RunWith({Ext(kF10)});
  const std::string shown = " not in the database \xFA openMSX's default machine \xFA roms/?";
  EXPECT_EQ(run.screen.TrimmedRow(kMenuDetailsRow), shown + std::string(78 - shown.size(), 'k') + "\xAF");
  EXPECT_EQ(run.screen.GlyphAt(static_cast<int>(shown.size()), kMenuDetailsRow), U'\u014C');
  EXPECT_EQ(run.screen.GlyphAt(static_cast<int>(shown.size()) + 1, kMenuDetailsRow), 0u);
}

}  // namespace
}  // namespace bramble
