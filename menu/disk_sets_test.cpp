/*
 * Checks which unknown ROMs are joined into one game, and in what order, by running UnknownGames
 * on made-up paths. No file is opened: Rom builds the input and Games flattens each result to one
 * line of text, so a case is just two lists to compare.
 */
#include "menu/disk_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramble {
namespace {

// Every ROM gets the same forty letters beside its path and member, so only the names can tell the
// ROMs of a test apart.
UnknownRom Rom(std::string path, std::string member = {}) {
  return {{std::move(path), std::move(member)}, std::string(40, 'a')};
}

// Each game as "TITLE: ROM [+ more disks]".
std::vector<std::string> Games(const std::vector<UnknownRom>& roms) {
  std::vector<std::string> games;
  for (const MenuGame& game : UnknownGames(roms)) {
    std::string line =
        game.title + ": " + game.rom->path + (game.rom->member.empty() ? "" : ":" + game.rom->member);
    for (const OwnedRom& disk : game.more_disks)
      line += " + " + disk.path + (disk.member.empty() ? "" : ":" + disk.member);
    games.push_back(line);
  }
  return games;
}

TEST(DiskSets, TheDisksOfASetInOneFolderOrOneZipAreOneGame) {
  struct Case {
    const char* what;
    std::vector<UnknownRom> roms;
    std::vector<std::string> games;
  };
  // The first case has disk 2 at index 0, so only the sort by number can put disk 1 in front. In
  // the third, roms/b holds a single disk: it makes a game of one ROM, and its title keeps "Disk
  // 1" where the full set beside it is plain "Quest".
  const Case cases[] = {
      {"three disks, found out of order",
       {Rom("roms/Quest (Disk 2 of 3).dsk"), Rom("roms/Quest (Disk 1 of 3).dsk"),
        Rom("roms/Quest (Disk 3 of 3).dsk")},
       {"Quest: roms/Quest (Disk 1 of 3).dsk + roms/Quest (Disk 2 of 3).dsk + roms/Quest (Disk 3 of 3).dsk"}},
      {"two sides, the set among other games",
       {Rom("roms/Alpha.rom"), Rom("roms/Tale_Side_A.dsk"), Rom("roms/Tale_Side_B.dsk"),
        Rom("roms/Zeta.cas")},
       {"Alpha: roms/Alpha.rom", "Tale: roms/Tale_Side_A.dsk + roms/Tale_Side_B.dsk", "Zeta: roms/Zeta.cas"}},
      {"the same names in two folders: two sets",
       {Rom("roms/a/Quest Disk 1.dsk"), Rom("roms/a/Quest Disk 2.dsk"), Rom("roms/b/Quest Disk 1.dsk")},
       {"Quest: roms/a/Quest Disk 1.dsk + roms/a/Quest Disk 2.dsk", "Quest Disk 1: roms/b/Quest Disk 1.dsk"}},
      {"members of one zip",
       {Rom("roms/q.zip", "q/Quest (Disk 2 of 2).dsk"), Rom("roms/q.zip", "q/Quest (Disk 1 of 2).dsk")},
       {"Quest: roms/q.zip:q/Quest (Disk 1 of 2).dsk + roms/q.zip:q/Quest (Disk 2 of 2).dsk"}},
      {"the same names in two zips: two games",
       {Rom("roms/a.zip", "Quest (Disk 1 of 2).dsk"), Rom("roms/b.zip", "Quest (Disk 2 of 2).dsk")},
       {"Quest (Disk 1 of 2): roms/a.zip:Quest (Disk 1 of 2).dsk",
        "Quest (Disk 2 of 2): roms/b.zip:Quest (Disk 2 of 2).dsk"}},
      {"another ending is another set",
       {Rom("roms/Quest (Disk 1 of 2).dsk"), Rom("roms/Quest (Disk 2 of 2).di1")},
       {"Quest (Disk 1 of 2): roms/Quest (Disk 1 of 2).dsk",
        "Quest (Disk 2 of 2): roms/Quest (Disk 2 of 2).di1"}},
      {"tapes and cartridges are never sets",
       {Rom("roms/Quest (Disk 1 of 2).cas"), Rom("roms/Quest (Disk 2 of 2).rom")},
       {"Quest (Disk 1 of 2): roms/Quest (Disk 1 of 2).cas",
        "Quest (Disk 2 of 2): roms/Quest (Disk 2 of 2).rom"}},
  };
  // A mismatch prints the case's description and the loop goes on to the next one.
  for (const Case& c : cases) EXPECT_EQ(Games(c.roms), c.games) << c.what;
}

// None of the three names is part of a set, so each ROM is a game of its own in the order given.
// The ROMs differ in name only, so the settings must come from there.
TEST(DiskSets, ADiskOfNoSetIsAnMsx2GameAndATapeAnMsx1One) {
  const std::vector<MenuGame> games =
      UnknownGames({Rom("roms/Game.dsk"), Rom("roms/Tape.cas"), Rom("roms/C.col")});
  // Stops the test here on a wrong count, as the lines below index three games.
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[0].settings, "200");
  EXPECT_EQ(games[1].settings, "000");
  EXPECT_EQ(games[2].settings, "C00");
  for (const MenuGame& game : games) EXPECT_TRUE(game.unknown);
}

}  // namespace
}  // namespace bramble
