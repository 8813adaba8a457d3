/*
 * Checks the name rules with two tables, one from names to media and one from names to disk set
 * parts. Each loop runs every row and prints the name of a row that fails, so a new naming pattern
 * needs only another row.
 */
#include "rom_scan/media_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace bramble {
namespace {

// The last rows pin down the edges: "dsk" without a dot is no disk ending, and in "f.dsk.rom" only
// the last ending counts.
TEST(MediaNames, TheEndingSaysTheMedium) {
  struct Case {
    std::string_view name;
    RomMedia media;
  };
  for (const Case& c :
       {Case{"a.dsk", RomMedia::kDisk}, Case{"A.DSK", RomMedia::kDisk}, Case{"b.di1", RomMedia::kDisk},
        Case{"b.Di2", RomMedia::kDisk}, Case{"c.cas", RomMedia::kTape}, Case{"c.WAV", RomMedia::kTape},
        Case{"d.rom", RomMedia::kCartridge}, Case{"e.col", RomMedia::kCartridge},
        Case{"dsk", RomMedia::kCartridge}, Case{"f.dsk.rom", RomMedia::kCartridge}}) {
    EXPECT_EQ(MediaOfName(c.name), c.media) << c.name;
  }
}

// Rows with nullopt matter as much as the others: they hold names that come close to a part but
// must stay separate games, since a wrong match would group unrelated files.
TEST(MediaNames, TheDiskOfASetAndTheSetsName) {
  struct Case {
    std::string_view name;
    std::optional<DiskSetPart> part;
  };
  const auto part = [](std::string_view set, int number) { return DiskSetPart{std::string(set), number}; };
  for (const Case& c : {
           // The set's name keeps the ending as written, hence "Quest.DSK". The .cas and .rom rows
           // carry a valid part and are refused for their medium alone.
           Case{"Quest (Disk 1 of 3).dsk", part("Quest.dsk", 1)},
           Case{"Quest (Disk 3 of 3).dsk", part("Quest.dsk", 3)},
           Case{"Quest (disk 2/3).DSK", part("Quest.DSK", 2)},
           Case{"Quest [Disk 12].dsk", part("Quest.dsk", 12)},
           Case{"Quest Disk 2.dsk", part("Quest.dsk", 2)},
           Case{"Quest_disk2.dsk", part("Quest.dsk", 2)},
           Case{"Quest - Disk2.di1", part("Quest.di1", 2)},
           Case{"Quest (Side A).dsk", part("Quest.dsk", 1)},
           Case{"Quest Side B.dsk", part("Quest.dsk", 2)},
           Case{"Quest (Side 2).dsk", part("Quest.dsk", 2)},
           Case{"Quest (1987)(Maker)(Disk 2 of 2).dsk", part("Quest (1987)(Maker).dsk", 2)},
           Case{"Quest.dsk", std::nullopt},
           Case{"Quest Diskette.dsk", std::nullopt},
           Case{"Quest (Disk A of 3).dsk", std::nullopt},
           Case{"Quest (Disk 2 of 3.dsk", std::nullopt},
           Case{"Quest (Disk 2 of 3) [a].dsk", std::nullopt},
           Case{"QuestDisk 2.dsk", std::nullopt},
           Case{"Disk 2.dsk", std::nullopt},
           Case{"Quest Side Bx.dsk", std::nullopt},
           Case{"Quest (Disk 1 of 2).cas", std::nullopt},
           Case{"Quest (Disk 1 of 2).rom", std::nullopt},
       }) {
    // Compares optionals, so an unexpected match fails just as a missing one does.
    EXPECT_EQ(DiskSetOf(c.name), c.part) << c.name;
  }
}

}  // namespace
}  // namespace bramble
