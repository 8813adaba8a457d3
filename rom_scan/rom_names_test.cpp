/*
 * Checks the name rules on literal strings, with no files on disk: which suffixes count, and which
 * paths pass as lying inside the ROM folder. Failures print the input they were given.
 */
#include "rom_scan/rom_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace bramble {
namespace {

TEST(RomNames, TheCartridgesDisksTapesDiskListsAndZipInAnyLetterCase) {
  for (const char* name : {"a.rom", "A.ROM", "b.ri", "c.Mx1", "d.mx2", "e.COL", ".rom", "f.dsk", "g.DI1",
                           "h.di2", "i.Cas", "j.wav", "k.m3u", "l.M3U"}) {
    EXPECT_TRUE(IsRomName(name)) << name;
  }
  // Near misses: the suffix must end the name and keep its dot, and an archive is not itself a ROM
  // name.
  for (const char* name : {"a.rom.txt", "rom", "a.mx3", "a.dsk.bak", "a.di3", "a.m3u8", "a_rom", "a.zip"}) {
    EXPECT_FALSE(IsRomName(name)) << name;
  }
  EXPECT_TRUE(IsZipName("Games.ZIP"));
  EXPECT_FALSE(IsZipName("games.zip.part"));
}

TEST(RomNames, OnlyRelativePathsUnderTheRomFolderMayComeFromACache) {
  struct Case {
    std::string_view path;
    bool allowed;
  };
  // Dots are refused only as a whole ".." part, so "a..b.rom" and "..." pass; "roms/" fails for
  // having nothing after the slash.
  for (const Case& c : {
           Case{"roms/a.rom", true},
           Case{"roms/sub/-cart.rom", true},
           Case{"roms/a..b.rom", true},
           Case{"roms/.../x.rom", true},
           Case{"/etc/passwd", false},
           Case{"-cart", false},
           Case{"roms", false},
           Case{"roms/", false},
           Case{"romsx/a.rom", false},
           Case{"./roms/a.rom", false},
           Case{"roms/../etc/passwd", false},
           Case{"roms/sub/..", false},
           Case{"roms/../../x.rom", false},
           Case{"system/msx.bin", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsRomFolderPath(c.path), c.allowed) << c.path;
  }
}

}  // namespace
}  // namespace bramble
