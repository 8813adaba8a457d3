// The disk lists (.m3u): their lines, where a line points and whether it is
// followed, and the games they give in the menu's list.
#include "menu/disk_lists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "menu/menu_list.h"
#include "menu/testing/menu_fixture.h"
#include "rom_scan/testing/zip_fixture.h"

namespace bramble {
namespace {

using namespace menu_testing;

// The byte-order mark has a literal of its own in the table because "a" is a hex digit, which the
// escape before it would take in. The case of blanks inside a name shows that only the CR is cut
// from a line that is kept.
TEST(DiskLists, TheLinesThatNameFiles) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "a.dsk\nb.dsk\n", {"a.dsk", "b.dsk"}},
      {"CR LF, no end at the last line", "a.dsk\r\nb.dsk", {"a.dsk", "b.dsk"}},
      {"blank and comment lines", "#EXTM3U\n\n   \n# disk two\nb c.dsk\n\t#x\n", {"b c.dsk"}},
      {"a byte-order mark",
       "\xef\xbb\xbf"
       "a.dsk\n",
       {"a.dsk"}},
      {"blanks kept inside a name", " a .dsk\n", {" a .dsk"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskListLines(c.text), c.lines) << c.what;
}

// ListedName works on the text alone, so none of these files need exist. "disks/../x.dsk" goes
// down one folder and back to where it began, which is allowed; a second ".." would go above the
// list's folder, and the whole line is refused.
TEST(DiskLists, ALineIsFollowedOnlyInsideTheListsFolder) {
  const struct {
    const char* list;
    const char* line;
    std::optional<std::string> name;
  } cases[] = {
      {"roms/Quest.m3u", "Quest 1.dsk", "roms/Quest 1.dsk"},
      {"roms/sub/Quest.m3u", "disks/./Quest 2.dsk", "roms/sub/disks/Quest 2.dsk"},
      {"roms/sub/Quest.m3u", "disks//x.dsk", "roms/sub/disks/x.dsk"},
      {"roms/sub/Quest.m3u", "disks/../x.dsk", "roms/sub/x.dsk"},  // stays inside
      {"roms/sub/Quest.m3u", "../x.dsk", std::nullopt},
      {"roms/sub/Quest.m3u", "disks/../../x.dsk", std::nullopt},
      {"roms/Quest.m3u", "../../etc/passwd", std::nullopt},
      {"roms/Quest.m3u", "/etc/passwd", std::nullopt},
      {"roms/Quest.m3u", "disks/", std::nullopt},
      {"roms/Quest.m3u", ".", std::nullopt},
      {"q/Quest.m3u", "Quest 1.dsk", "q/Quest 1.dsk"},  // a member's name in a zip
      {"Quest.m3u", "Quest 1.dsk", "Quest 1.dsk"},
      {"Quest.m3u", "../Quest 1.dsk", std::nullopt},  // out of the zip's top folder
  };
  for (const auto& c : cases) EXPECT_EQ(ListedName(c.list, c.line), c.name) << c.list << " | " << c.line;
}

// A file of the scan holding one ROM, or the members named.
RomFile File(std::string path, std::vector<std::string> members = {}) {
  RomFile file{std::move(path), 16, 0, {}};
  // A plain file is one image with an empty member name, which is how the matching tells it from a
  // zip's member. The digests are made from names, as there are no bytes to read; the matching
  // goes by path and member.
  if (members.empty()) file.images.push_back({{}, Sha1::Of(file.path)});
  for (std::string& member : members) file.images.push_back({std::move(member), Sha1::Of(member)});
  return file;
}

// Each game of the lists as "FIRST + MORE...", the first "#n" for the
// database's game n.
std::vector<std::string> Games(const OwnedGames& owned, const DiskLists& lists) {
  std::vector<std::string> games;
  for (const ListedGame& game : lists.games) {
    // For a first disk the database lacks, only the path is given, without its member, so a game
    // that starts inside a zip reads as the zip alone.
    std::string line =
        game.first_known ? "#" + std::to_string(game.first) : owned.Unknown(game.first).rom.path;
    for (const OwnedRom& disk : game.more)
      line += " + " + disk.path + (disk.member.empty() ? "" : ":" + disk.member);
    games.push_back(line);
  }
  return games;
}

TEST(DiskLists, AListGivesTheDisksItFindsInItsOrderAndSaysWhatItSkips) {
  // The images: 0 Known.dsk, 1 A.dsk, 2 B.dsk, 3 C.rom, 4 sub/D.dsk, 5 and 6
  // the zip's E.dsk and Zipped.m3u, 7 to 10 the lists of roms/.
  OwnedGames owned;
  owned.scan =
      RomScan{File("roms/Known.dsk"), File("roms/A.dsk"),     File("roms/B.dsk"),
              File("roms/C.rom"),     File("roms/sub/D.dsk"), File("roms/z.zip", {"q/E.dsk", "q/Zipped.m3u"}),
              File("roms/Quest.m3u"), File("roms/Known.m3u"), File("roms/Empty.m3u"),
              File("roms/Gone.m3u")};
  // Key 4 of the database is image 0, Known.dsk, which is why its game reads "#4" below.
  owned.owned = {{4, 0}};
  // Places in this list are what the results speak of: place 0 is image 1 (A.dsk), 1 is B.dsk, 2
  // is C.rom, 3 is sub/D.dsk and 4 is the zip's E.dsk.
  owned.unknown = {1, 2, 3, 4, 5};
  // The zip's list comes last here though its image number is lower, and the games and the skipped
  // lines follow this order.
  owned.disk_lists = {7, 8, 9, 10, 6};
  const std::map<std::string, std::string> texts = {
      {"roms/Quest.m3u", "B.dsk\r\nmissing.dsk\r\nA.dsk\r\n../outside.dsk\r\nC.rom\r\nsub/D.dsk\r\n"},
      {"roms/Known.m3u", "Known.dsk\nA.dsk\n"},
      {"roms/Empty.m3u", "# nothing here\nnone.dsk\n"},
      {"q/Zipped.m3u", "E.dsk\n/E.dsk\n"},
  };
  const DiskLists lists = MatchDiskLists(owned, [&](const OwnedRom& list) -> std::optional<std::string> {
    const auto text = texts.find(list.member.empty() ? list.path : list.member);
    // Gone.m3u has no text in the map, so it stands for a list that cannot be read.
    if (text == texts.end()) return std::nullopt;
    return text->second;
  });
  // Quest.m3u begins with B.dsk, passes over the missing file, adds A.dsk, passes over the line
  // outside and C.rom, and ends with sub/D.dsk. The order is the list's, not the scan's.
  EXPECT_EQ(Games(owned, lists), (std::vector<std::string>{"roms/B.dsk + roms/A.dsk + roms/sub/D.dsk",
                                                           "#4 + roms/A.dsk", "roms/z.zip"}));
  // The lists Empty and Gone give no game, so the fifth list's game is the third here.
  EXPECT_EQ(lists.games[2].list.rom.member, "q/Zipped.m3u");
  // The lists name the places 1, 0 and 3, then 0 again, then 4; sorted and each kept once, that is
  // 0, 1, 3, 4. Place 2 is absent since C.rom is no disk image, and Known.dsk since the database
  // has it.
  EXPECT_EQ(lists.listed, (std::vector<std::size_t>{0, 1, 3, 4}));
  std::vector<std::string> skipped;
  for (const SkippedFile& file : lists.skipped) skipped.push_back(file.path + ": " + SkipText(file));
  // These stand in the order they were met. Empty.m3u brings two: its line that finds nothing,
  // then the list itself for having no disk left.
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "roms/missing.dsk: not found, though a disk list names it",
                         "roms/Quest.m3u: a line that leads out of the list's folder, not followed",
                         "roms/C.rom: not a disk image, though a disk list names it",
                         "roms/none.dsk: not found, though a disk list names it",
                         "roms/Empty.m3u: a disk list of no disk image found here",
                         "roms/Gone.m3u: a disk list that could not be read",
                         "roms/z.zip/q/Zipped.m3u: a line that leads out of the list's folder, not followed",
                     }));
}

// From the files of roms/ to the menu's list: the list's game titled by its
// name, its disks no games of their own; one whose first disk the database
// knows is that game, with the other disks; what was skipped among the
// scan's skipped files, in path order.
TEST(DiskLists, TheMenuShowsAListsGameInPlaceOfItsDisks) {
  TempFrontEnd dir;
  WriteTitles({"Known Game"});
  std::filesystem::create_directory("roms");
  TempFrontEnd::WriteBytes("roms/Side 1.dsk", "disk one of the quest, 737280 bytes or so");
  TempFrontEnd::WriteBytes("roms/Side 2.dsk", "disk two of the quest, 737280 bytes or so");
  TempFrontEnd::WriteBytes("roms/Quest.m3u", "Side 1.dsk\nSide 2.dsk\nSide 3.dsk\n");
  // These bytes are the ones that go with Key(1), so this file is the database's game while the
  // other disks are unknown.
  TempFrontEnd::WriteBytes("roms/Known.dsk", RomBytes(1));
  TempFrontEnd::WriteBytes("roms/K.m3u", "Known.dsk\nSide 2.dsk\n");
  TempFrontEnd::WriteBytes("roms/Other.dsk", "a disk of no list, 737280 bytes or so");
  TempFrontEnd::WriteBytes("roms/x.m3u", "a\n");  // a list under 16 bytes is still one
  // The zip's list is in its top folder, so its line is taken from there: d/1.dsk is the member of
  // that name. The CR LF is cut on the way.
  testing::WriteZip("roms/pack.zip",
                    {{"Zip Quest.m3u", "d/1.dsk\r\n"}, {"d/1.dsk", "the zip's one disk, 737280"}});
  FileSystem& files = PosixFileSystem();
  OwnedGames owned = FindOwnedGames(files, std::vector<std::string>{Key(1)});
  // This has to come before the list is made, because owned is moved into it on the next line.
  DiskLists lists = ReadDiskLists(files, owned);
  MenuList list(MenuDatabase::Read(files), std::move(owned), {}, std::move(lists));
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < list.shown_count(); ++i) {
    const MenuGame game = list.Shown(i);
    std::string line =
        game.title + ": " +
        (game.rom ? game.rom->path + (game.rom->member.empty() ? "" : ":" + game.rom->member) : "-");
    for (const OwnedRom& disk : game.more_disks)
      line += " + " + disk.path + (disk.member.empty() ? "" : ":" + disk.member);
    shown.push_back(line);
  }
  // Side 2.dsk belongs to two games and still has no entry of its own. Other.dsk is in no list, so
  // it stays a game titled by its file name.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Known Game: roms/Known.dsk + roms/Side 2.dsk", "Other: roms/Other.dsk",
                       "Quest: roms/Side 1.dsk + roms/Side 2.dsk", "Zip Quest: roms/pack.zip:d/1.dsk"}));
  std::vector<std::string> skipped;
  for (const SkippedFile& file : list.skipped()) skipped.push_back(file.path + ": " + SkipText(file));
  // Side 3.dsk comes before a because capitals sort before small letters. The one line of x.m3u
  // gives two entries: the name that is no disk image, and the list that then has no game.
  EXPECT_EQ(skipped, (std::vector<std::string>{"roms/Side 3.dsk: not found, though a disk list names it",
                                               "roms/a: not a disk image, though a disk list names it",
                                               "roms/x.m3u: a disk list of no disk image found here"}));
}

}  // namespace
}  // namespace bramble
