/*
 * Checks the tags of repeated titles, and the list around them, where the player sees them: each
 * test fills a temporary front end with titles, dump details or ROMs, runs the menu on a list of
 * keys and compares rows of its screen. The TempFrontEnd comes first, since files are then written
 * under relative paths. Games are numbered from 1 in the order given to WriteTitles, and that
 * number ties titles, details, ROMs and keys together.
 */
#include "menu/dump_tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "menu/testing/menu_fixture.h"
#include "rom_scan/dump_details.h"
#include "rom_scan/sha1.h"
#include "rom_scan/testing/zip_fixture.h"
#include "update/records/records.h"

namespace bramble {
namespace {

using namespace menu_testing;
using testing::TempFrontEnd;

TEST(Menu, RepeatedTitlesCarryTheStartOfTheirKey) {
  TempFrontEnd dir;
  // With no details written, country, year, company and remark add nothing. Both texts stay empty,
  // and the key alone fills the tags.
  WriteTitles({"1942", "Zanac", "1942"});
  const MenuRun run = RunWith({Ext(kF10)});
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow), " \x10  1942 [" + Trimmed(1).substr(0, 8) + "]");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), "    Zanac");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 2), "    1942 [" + Trimmed(3).substr(0, 8) + "]");
  // Columns count from 1 here: four characters, "1942" and a blank put the tag's opening bracket
  // in column 10.
  EXPECT_EQ(run.screen.At(10, kMenuFirstListRow).foreground, 7);
}

TEST(Menu, RomsTheDatabaseLacksAreGamesOfTheirOwn) {
  TempFrontEnd dir;
  WriteTitles({"Alpha", "Delta", "Zeta"});
  const std::string database = TempFrontEnd::ReadBytes(kDatabasePath);
  std::filesystem::create_directories("roms/sub");
  TempFrontEnd::WriteBytes("roms/Beta_Game.rom", "homebrew beta...");
  // The path is UTF-8, while the row expects the accented letter as the single byte 0x82. Only the
  // last ending falls off, so ".v2" stays in the title.
  TempFrontEnd::WriteBytes("roms/sub/Caf\xC3\xA9.v2.MX2", "homebrew cafe...");
  TempFrontEnd::WriteBytes("roms/sub/copy.rom", "homebrew beta...");  // the same ROM again: one game
  // Gamma.col is unknown and becomes a game of its own; d.rom is ROM 2 of the database, which
  // makes Delta a game the player has.
  testing::WriteZip("roms/two.zip", {{"Gamma.col", "homebrew gamma.."}, {"d.rom", RomBytes(2)}});

  // The unknown games, marked "+", stand among the database's in the order of their titles, not
  // after them.
  const std::vector<std::string> rows = {
      " \x10  Alpha", "  + Beta Game", "  + Caf\x82.v2", "  \xFB Delta", "  + Gamma", "    Zeta",
  };
  const MenuRun run = RunWith({Ext(kF10)});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + static_cast<int>(i)), rows[i]) << i;
  }
  EXPECT_EQ(run.screen.At(3, kMenuFirstListRow + 1).foreground, 14);
  // The four are Delta and the three unknown games. The row is 13 characters, 63 blanks and "1/6",
  // which makes 79.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuCountRow), " 4 of 6 games" + std::string(63, ' ') + "1/6");

  const std::string beta = Sha1Of("homebrew beta...");
  const std::string gamma = Sha1Of("homebrew gamma..");
  // Each run starts on the game the one before it played, so the order of these three matters. One
  // Down goes from Alpha to Beta Game, two more pass the cafe game to Delta, and one more reaches
  // Gamma.
  EXPECT_EQ(PlayedAfter({Ext(kDown)}), beta + "\nBeta Game\nroms/Beta_Game.rom\n\n000\n\n" + beta + "\n");
  EXPECT_EQ(PlayedAfter({Ext(kDown), Ext(kDown)}),
            Trimmed(2) + "\nDelta\nroms/two.zip\nd.rom\n210\n1\n" + Trimmed(2) + "\n");
  EXPECT_EQ(PlayedAfter({Ext(kDown)}), gamma + "\nGamma\nroms/two.zip\nGamma.col\nC00\n0\n" + gamma + "\n");
  // Only the games I have: the three of the folder with the one of the database.
  const MenuRun mine = RunWith({{"\t"}, Ext(kHome), Ext(kF10)});
  EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow), " \x10+ Beta Game");
  EXPECT_EQ(mine.screen.TrimmedRow(kMenuFirstListRow + 3), "  + Gamma");
  EXPECT_EQ(mine.screen.TrimmedRow(kMenuCountRow).substr(0, 14), " 4 of 6 games ");
  // The database is only read.
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
}

TEST(Menu, RepeatedTitlesAreToldApartByWhatDiffersBetweenTheirDumps) {
  TempFrontEnd dir;
  WriteTitles({"1942", "1942", "1942", "Zaxxon", "Zaxxon", "Zaxxon", "Zaxxon", "Zanac"});
  // Game 7 is left out on purpose. In the 1942 group country, year and company all differ, so all
  // three are shown; games 1 and 3 still read alike and have no remark, so each adds its key.
  const std::vector<DumpDetails> details = {
      DetailsOf(1, "JP", "1986", "ASCII"),       DetailsOf(2, "UK", "1987", "Elite"),
      DetailsOf(3, "JP", "1986", "ASCII"),       DetailsOf(4, "JP", "1985", "Pony Canyon", "first"),
      DetailsOf(5, "JP", "1986", "Pony Canyon"), DetailsOf(6, "JP", "1986", "Pony Canyon", "hacked"),
      DetailsOf(8, "JP", "1986", "Konami"),
  };
  TempFrontEnd::WriteBytes(kDumpDetailsPath, EncodeDumpDetails(details));
  // The Zaxxons share country and company, so only the year is shown. It already sets game 4
  // apart, whose remark "first" stays out; games 5 and 6 are both 1986, and the remark of 6 parts
  // them. Zanac has details but no namesake, so it gets no tag.
  const std::vector<std::string> rows = {
      " \x10  1942 [JP 1986 ASCII " + Trimmed(1).substr(0, 8) + "]",
      "    1942 [UK 1987 Elite]",
      "    1942 [JP 1986 ASCII " + Trimmed(3).substr(0, 8) + "]",
      "    Zaxxon [1985]",
      "    Zaxxon [1986]",
      "    Zaxxon [1986 hacked]",
      "    Zaxxon [" + Trimmed(7).substr(0, 8) + "]",  // nothing known of it but its key
      "    Zanac",
  };
  const MenuRun run = RunWith({Ext(kF10)});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + static_cast<int>(i)), rows[i]) << i;
  }
  // A damaged file is no file: the menu tags by key, as without one.
  const std::string bytes = EncodeDumpDetails(details);
  TempFrontEnd::WriteBytes(kDumpDetailsPath, bytes.substr(0, bytes.size() - 1));
  const MenuRun without = RunWith({Ext(kF10)});
  // The second row tells the two runs apart: with the details read it would be "UK 1987 Elite".
  EXPECT_EQ(without.screen.TrimmedRow(kMenuFirstListRow + 1), "    1942 [" + Trimmed(2).substr(0, 8) + "]");
}

TEST(Menu, RepeatedTitlesAreToldApartByTheDumpsFlag) {
  TempFrontEnd dir;
  WriteTitles({"Knightmare", "Knightmare", "Knightmare", "Knightmare"});
  // Country, year and company are the same in all four, so the tag must come from what follows
  // them. "Bad" is expected as "bad dump", and "translated" stands without the remark "English".
  // Game 4 has neither remark nor flag, so its text stays empty and the key fills it.
  TempFrontEnd::WriteBytes(kDumpDetailsPath,
                           EncodeDumpDetails({DetailsOf(1, "JP", "1986", "Konami", "", "original"),
                                              DetailsOf(2, "JP", "1986", "Konami", "", "Bad"),
                                              DetailsOf(3, "JP", "1986", "Konami", "English", "Translated"),
                                              DetailsOf(4, "JP", "1986", "Konami", "", "")}));
  const std::vector<std::string> rows = {
      " \x10  Knightmare [original]",
      "    Knightmare [bad dump]",
      "    Knightmare [translated]",
      "    Knightmare [" + Trimmed(4).substr(0, 8) + "]",
  };
  const MenuRun run = RunWith({Ext(kF10)});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + static_cast<int>(i)), rows[i]) << i;
  }
}

// Shift+Tab leaves the bad dumps out of the list and brings them back; with Tab,
// only the user's games that are not bad are shown.
TEST(Menu, F7HidesTheBadDumps) {
  TempFrontEnd dir;
  WriteTitles({"Knightmare", "Knightmare", "Zanac", "Zaxxon"});
  TempFrontEnd::WriteBytes(kDumpDetailsPath,
                           EncodeDumpDetails({DetailsOf(1, "JP", "1986", "Konami", "", "original"),
                                              DetailsOf(2, "JP", "1986", "Konami", "", "Bad"),
                                              DetailsOf(4, "JP", "1986", "Konami", "Doesn't work", "Bad")}));
  // The player has the bad Knightmare and Zanac. Zanac has no details at all and must not count as
  // bad.
  WriteRoms({2, 3});
  constexpr std::uint8_t kShiftTab = 15;
  // Entry i of rows_at_keys is the count row as it stood before key i was handled, so entry 0
  // shows the untouched list and entry 3 the effect of the first three keys.
  const MenuRun run = RunWith({Ext(kShiftTab), {"\t"}, Ext(kShiftTab), Ext(kF10)});
  ASSERT_EQ(run.rows_at_keys.size(), 4u);
  EXPECT_EQ(run.rows_at_keys[0].substr(0, 13), " 2 of 4 games");
  // Hidden: the first Knightmare and Zanac are left.
  EXPECT_EQ(run.rows_at_keys[1].substr(run.rows_at_keys[1].size() - 3), "1/2");
  // Tab too: Zanac alone.
  EXPECT_EQ(run.rows_at_keys[2].substr(run.rows_at_keys[2].size() - 3), "1/1");
  // Shift+Tab again: both of the user's games, Zanac still highlighted.
  EXPECT_EQ(run.rows_at_keys[3].substr(run.rows_at_keys[3].size() - 3), "2/2");
  // Cut to 14 characters, which end with the title, so this line does not depend on the tag.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow).substr(0, 14), "  \xFB Knightmare");
}

// The software database's marks of a dump come in brackets of their own:
// the tag has one pair.
TEST(Menu, RemarksInBracketsGetOnePair) {
  struct Case {
    std::string remark, tag;
  };
  // Dropping "[" and turning "]" into a blank makes "[b1][o1]" into "b1 o1 ", whose last blank
  // goes. In "[x] and [y]" the blank after "]" would be a second one and is skipped.
  for (const Case& c : {Case{"[a]", "[a]"}, Case{"[b1][o1]", "[b1 o1]"}, Case{"Alt Logo", "[Alt Logo]"},
                        Case{"[a] hacked", "[a hacked]"}, Case{"[x] and [y]", "[x and y]"}}) {
    SCOPED_TRACE(c.remark);
    // Made anew for each case, so that no titles or details are left over from the one before.
    TempFrontEnd dir;
    WriteTitles({"Frontline", "Frontline"});
    // The second dump has no remark, so the remark is the only detail that differs and becomes the
    // first one's whole tag.
    TempFrontEnd::WriteBytes(kDumpDetailsPath,
                             EncodeDumpDetails({DetailsOf(1, "JP", "1984", "Taito", c.remark),
                                                DetailsOf(2, "JP", "1984", "Taito")}));
    const MenuRun run = RunWith({Ext(kF10)});
    EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow), " \x10  Frontline " + c.tag);
  }
}

TEST(Menu, TagsCutAlikeEndInTheKey) {
  // Two remarks that differ only past the room a long title leaves, beside a
  // third dump whose cut tag stands alone.
  TempFrontEnd dir;
  const std::string title = "Yuureikun - Mr.Ghost";
  WriteTitles({title, title, title});
  // This is 50 characters, 52 with brackets, and fits the room of 53. With " - Trained" it is 60
  // and is cut to 51; the 51st is a blank and is trimmed, which leaves exactly the text of the
  // second dump.
  const std::string remark = "English Translation by MSX Translations - Alt Logo";
  TempFrontEnd::WriteBytes(kDumpDetailsPath,
                           EncodeDumpDetails({DetailsOf(1, "JP", "1986", "Konami", remark + " - Trained"),
                                              DetailsOf(2, "JP", "1986", "Konami", remark),
                                              DetailsOf(3, "JP", "1986", "Konami", "Korean " + remark)}));
  // To make way for a blank and eight characters of key, the first tag keeps 42 of its 51
  // characters. The last of these is a blank too, trimmed before the new one is added.
  const MenuRun run = RunWith({Ext(kF10)});
  // Columns 5 to 78: the title, a blank and 53 for the tag with its
  // brackets. The first, cut, would read as the second, which fits whole.
  EXPECT_EQ(
      run.screen.TrimmedRow(kMenuFirstListRow),
      " \x10  " + title + " [English Translation by MSX Translations - " + Trimmed(1).substr(0, 8) + "]");
  // This tag reads the same as the first one's cut text, but was not cut itself, so it gets no
  // key.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), "    " + title + " [" + remark + "]");
  // Cut to 51 characters as well, but no other tag reads like it, so it does without the key.
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 2),
            "    " + title + " [" + ("Korean " + remark).substr(0, 51) + "]");
}

TEST(Menu, TagsAreCutToEndBeforeTheScrollMarks) {
  TempFrontEnd dir;
  // A title of 46 leaves 27 columns for the tag, 25 of them between the brackets.
  const std::string title(46, 'T');
  WriteTitles(std::vector<std::string>(25, title));
  std::vector<DumpDetails> details;
  // The companies differ only in the number after 27 characters, so all 25 tags are cut to the
  // same text. Each then becomes "A Company With A", a blank and eight characters of key, which is
  // 25 again.
  for (int n = 1; n <= 25; ++n)
    details.push_back(DetailsOf(n, "JP", "1986", "A Company With A Long Name " + std::to_string(n)));
  TempFrontEnd::WriteBytes(kDumpDetailsPath, EncodeDumpDetails(details));
  const MenuRun run = RunWith({Ext(kF10)});
  // The last row on show, where the mark for the games further down stands.
  const std::string row = run.screen.TrimmedRow(kMenuFirstListRow + kMenuListRows - 1);
  EXPECT_EQ(row.substr(4, 48), title + " [");
  // The row is 78 characters up to the closing bracket and one for the scroll mark. A shorter one
  // must stop the test before row[77] is read.
  ASSERT_EQ(row.size(), 79u) << row;
  EXPECT_EQ(row[77], ']') << row;  // column 78, beside the scroll mark
  EXPECT_EQ(run.screen.At(79, kMenuFirstListRow + kMenuListRows - 1).code, 0x19);
}

}  // namespace
}  // namespace bramble
