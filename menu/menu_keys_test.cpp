#include "menu/menu_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/testing/temp_front_end.h"
#include "menu/play_memory.h"
#include "menu/testing/menu_fixture.h"
#include "menu/update_estimate.h"
#include "update/records/records.h"

namespace bramble {
namespace {

using namespace menu_testing;
using testing::TempFrontEnd;

TEST(Menu, EnterPlaysTheHighlightedGame) {
  TempFrontEnd dir;
  WriteDatabase(3);
  WriteAllRoms(3);
  const MenuRun run = RunWith({Ext(kDown), {"\r"}});
  EXPECT_EQ(run.word, "msx");
  EXPECT_EQ(ControlFile(), "msx\r\n");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(2));
}

TEST(Menu, UpdateAndExitKeysLeaveTheirWords) {
  const struct {
    std::vector<Stroke> strokes;
    std::string word;
  } cases[] = {
      {{Ext(kF1), {"y"}}, "update 1"},
      {{Ext(kF2), {"Y"}}, "update 2"},
      {{{"/"}, {"ab"}, Ext(kF2), {"y"}}, "update 2"},  // also from the search line
      {{Ext(kF1), {"n"}, Ext(kF2), {"y"}}, "update 2"},
      {{{"\x1b"}, {"y"}}, "exit"},
      {{{"\x1b"}, {"Y"}}, "exit"},
      {{{"\x1b"}, {"n"}, {"\x1b"}, {"y"}}, "exit"},
      {{{"/"}, {"ab"}, {"\x1b"}, {"\x1b"}, {"y"}}, "exit"},  // the first Esc closes the search line
      {{Ext(kF10)}, "exit"},                                 // at once, unasked
      {{{"\x03"}}, "exit"},
      {{{"/"}, {"ab"}, Ext(kF10)}, "exit"},
      {{Ext(kF1), Ext(kF10)}, "exit"},
      {{{"\x1b"}, Ext(kF10)}, "exit"},
  };
  for (const int games : {0, 5}) {
    for (const auto& c : cases) {
      TempFrontEnd dir;
      if (games > 0) WriteDatabase(games);
      TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\nold second line\r\n");
      const MenuRun run = RunWith(c.strokes);
      EXPECT_EQ(run.word, c.word);
      EXPECT_EQ(ControlFile(), c.word + "\r\n");
      EXPECT_FALSE(TempFrontEnd::Exists(kChosenGamePath)) << c.word;
    }
  }
}

TEST(Menu, AnUpdateIsAskedForFirstAndAnyKeyButYesKeepsTheMenu) {
  TempFrontEnd dir;
  WriteDatabase(3);
  // A catalogue of the measured run's size; no update file.
  std::filesystem::create_directories("update");
  TempFrontEnd::WriteBytes(kCataloguePath, "");
  std::filesystem::resize_file(kCataloguePath, 6275 * kCatalogueRecordSize);
  // Each question answered with something other than Yes; that key does
  // nothing else, so Down moves nothing and Esc ends nothing.
  const MenuRun run = RunWith({Ext(kF1),
                               {"n"},
                               Ext(kF2),
                               {"\x1b"},
                               Ext(kF1),
                               Ext(kDown),
                               Ext(kF2),
                               {"1"},
                               Ext(kF1),
                               {"\r"},
                               Ext(kF10)});
  EXPECT_EQ(run.word, "exit");
  EXPECT_EQ(ControlFile(), "exit\r\n");
  const std::string counts = " 0 of 3 games" + std::string(63, ' ') + "1/3";
  const std::string from_catalogue = " Update from MSX.DAT: about 45 s. Start? (Y/N)";
  const std::string from_update_file = " Update from UPDATE.DAT: the file is not in update/. Start? (Y/N)";
  EXPECT_EQ(run.rows_at_keys, (std::vector<std::string>{counts, from_catalogue, counts, from_update_file,
                                                        counts, from_catalogue, counts, from_update_file,
                                                        counts, from_catalogue, counts}));
}

// The time F1 and F2 give follows the source's size: the text written at
// the PC's pace, then the merge and the sort of its games.
TEST(Menu, AnUpdatesTimeFollowsTheSizeOfItsSource) {
  struct Case {
    std::string_view word;
    std::optional<std::uint64_t> games;
    std::string question;
  };
  const Case cases[] = {
      {kCatalogueUpdateWord, 0, "Update from MSX.DAT: about 35 s. Start? (Y/N)"},
      {kCatalogueUpdateWord, 6275, "Update from MSX.DAT: about 45 s. Start? (Y/N)"},
      {kUpdateFileWord, 6275, "Update from UPDATE.DAT: about 45 s. Start? (Y/N)"},
      {kUpdateFileWord, 20000, "Update from UPDATE.DAT: about 65 s. Start? (Y/N)"},
      {kCatalogueUpdateWord, 60000, "Update from MSX.DAT: about 140 s. Start? (Y/N)"},
      {kUpdateFileWord, std::nullopt, "Update from UPDATE.DAT: the file is not in update/. Start? (Y/N)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    const std::size_t record = c.word == kCatalogueUpdateWord ? kCatalogueRecordSize : kGameRecordSize;
    const std::optional<std::uint64_t> size =
        c.games ? std::optional<std::uint64_t>(*c.games * record) : std::nullopt;
    EXPECT_EQ(UpdateQuestion(c.word, size), c.question);
  }
}

TEST(Menu, OtherKeysAreIgnored) {
  TempFrontEnd dir;
  WriteDatabase(3);
  // Game 2 highlighted, then keys that mean nothing here, then Esc: the menu
  // stays until then, and the highlight on game 2.
  const MenuRun run =
      RunWith({Ext(kDown), {"3"}, {" "}, {"!"}, Ext(82), Ext(kLeft), Ext(kF10)});  // 82: Insert
  EXPECT_EQ(run.word, "exit");
  EXPECT_EQ(ControlFile(), "exit\r\n");
  ASSERT_EQ(run.rows_at_keys.size(), 7u);
  for (std::size_t i = 1; i < run.rows_at_keys.size(); ++i) {
    EXPECT_EQ(run.rows_at_keys[i], " 0 of 3 games" + std::string(63, ' ') + "2/3") << "before key " << i + 1;
  }
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), " \x10  Game 2");
}

TEST(Menu, NavigationKeysStayInsideTheList) {
  const struct {
    std::vector<Stroke> keys;
    int chosen;  // game number played with Enter, of 45
  } cases[] = {
      {{}, 1},
      {{Ext(kUp)}, 1},
      {{Ext(kDown), Ext(kDown), Ext(kDown), Ext(kUp)}, 3},
      {{Ext(kPageDown)}, 21},
      {{Ext(kPageDown), Ext(kPageDown), Ext(kPageDown)}, 45},
      {{Ext(kEnd)}, 45},
      {{Ext(kEnd), Ext(kDown)}, 45},
      {{Ext(kEnd), Ext(kPageUp)}, 25},
      {{Ext(kDown), Ext(kDown), Ext(kDown), Ext(kDown), Ext(kPageUp)}, 1},
      {{Ext(kEnd), Ext(kHome)}, 1},
      {{Ext(kEnd), Ext(kEnd), Ext(kUp)}, 44},
  };
  TempFrontEnd dir;
  WriteDatabase(45);
  WriteAllRoms(45);
  for (const auto& c : cases) {
    std::filesystem::remove(kMenuPlacePath);  // each case from the top
    EXPECT_EQ(PlayedAfter(c.keys), Chosen(c.chosen)) << "case choosing " << c.chosen;
  }
}

TEST(Menu, EnterOnAGameWithoutRomSaysSoAndStays) {
  TempFrontEnd dir;
  WriteDatabase(3);
  WriteRoms({3});
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  const MenuRun run = RunWith({{"\r"}, Ext(kDown), {"\r"}, Ext(kDown), {"\r"}});
  // Rows at each wait: before the first Enter, after it, after Down, ...
  ASSERT_GE(run.rows_at_keys.size(), 4u);
  EXPECT_EQ(run.rows_at_keys[1], " No ROM of Game 1 in roms/.");
  EXPECT_EQ(run.rows_at_keys[2].substr(0, 14), " 1 of 3 games ");  // the next key clears it
  EXPECT_EQ(run.rows_at_keys[3], " No ROM of Game 2 in roms/.");
  EXPECT_EQ(run.word, "msx");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(3));
}

TEST(Menu, SearchLineFindsTitlesWithLetterCaseIgnored) {
  const struct {
    std::vector<Stroke> keys;
    int played;
  } cases[] = {
      {{{"/"}, {"adv"}, {"\x1b"}}, 3},
      {{{"/"}, {"ADV"}, {"\r"}, {"\x1b"}}, 4},
      {{{"/"}, {"adv"}, Ext(kF3), Ext(kF3), {"\x1b"}}, 3},  // round the end
      {{Ext(kF3), {"valley"}, {"\x1b"}}, 5},
      {{{"/"}, {"adz"}, {"\x1b"}}, 3},                    // no match: stays
      {{{"/"}, {"adz"}, {"\b"}, {"\r"}, {"\x1b"}}, 4},    // Backspace, then next
      {{{"/"}, {"19"}, {"\x1b"}}, 6},                     // digits are text here
      {{{"/"}, {"a"}, {"\x1b"}, Ext(kF3), {"\x1b"}}, 2},  // F3 again: the next match
      {{{"/"}, {"zan"}, Ext(kDown), {"\x1b"}}, 3},        // keys still move
  };
  TempFrontEnd dir;
  WriteTitles(kTitles);
  WriteAllRoms(6);
  for (const auto& c : cases) {
    std::filesystem::remove(kMenuPlacePath);
    const std::string played = PlayedAfter(c.keys);
    EXPECT_EQ(played.substr(0, 40), Trimmed(c.played)) << "case playing " << kTitles[c.played - 1];
  }
}

TEST(Menu, SearchLineShowsWhatIsTypedAndWhenNothingMatches) {
  TempFrontEnd dir;
  WriteTitles(kTitles);
  const MenuRun run = RunWith({{"/"}, {"pen"}, {"x"}, {"\x1b"}, {"\x1b"}, {"y"}});
  ASSERT_GE(run.rows_at_keys.size(), 6u);
  EXPECT_EQ(run.rows_at_keys[2], " Find: pen_");
  EXPECT_EQ(run.rows_at_keys[3], " Find: penx_" + std::string(48, ' ') + "no title holds this");
  EXPECT_EQ(run.rows_at_keys[4].substr(0, 14), " 0 of 6 games ");  // Esc closed it
  EXPECT_EQ(run.rows_at_keys[5], " Leave the menu? (Y/N)");        // the second Esc asks
  EXPECT_EQ(run.word, "exit");
}

TEST(Menu, LetterKeysJumpToTheNextTitleStartingWithThem) {
  const struct {
    std::vector<Stroke> keys;
    int played;
  } cases[] = {
      {{{"k"}}, 5},         // after the highlighted Knightmare
      {{{"K"}, {"k"}}, 1},  // round the end
      {{{"z"}}, 2},
      {{{"a"}}, 4},
      {{{"q"}}, 1},  // no such title: stays
      {{Ext(kEnd), {"p"}}, 3},
      {{{"1"}}, 6},  // digits as letters: no update
      {{{"2"}}, 1},
  };
  TempFrontEnd dir;
  WriteTitles(kTitles);
  WriteAllRoms(6);
  for (const auto& c : cases) {
    std::filesystem::remove(kMenuPlacePath);
    EXPECT_EQ(PlayedAfter(c.keys).substr(0, 40), Trimmed(c.played)) << kTitles[c.played - 1];
  }
}

// The key line of each place, drawn from the same table the keys act by.
TEST(MenuKeys, TheKeyLineOfEachPlaceNamesItsKeys) {
  const auto line = [](const MenuPrompt& prompt) {
    std::string text;
    for (const KeyHelp& help : KeyLine(prompt)) text += std::string(help.name) + std::string(help.meaning);
    return text;
  };
  MenuPrompt list;
  MenuPrompt search;
  search.searching = true;
  MenuPrompt question;
  question.searching = true;  // the question stands over the search line
  question.update_word = "update 1";
  EXPECT_EQ(line(list), "Enter play  A-Z,0-9,/ find  Tab mine  F1 update MSX.DAT  F2 UPDATE.DAT  Esc exit");
  EXPECT_EQ(line(search), "Enter/F3 next match  Backspace erase  Tab mine  Esc close");
  EXPECT_EQ(line(question), "Y start the update  N or any other key: back to the list");
  MenuPrompt leave;
  leave.leaving = true;
  EXPECT_EQ(line(leave), "Y leave  F10 leave at once, unasked  N or any other key: back to the list");
  // A key is named only where it acts; the rule's keys act in the list.
  for (const MenuKeys::Binding& binding : MenuKeys::Bindings()) {
    EXPECT_EQ(binding.named_in & ~kMemoryLine & ~binding.acts_in, 0u) << binding.help.name;
    const unsigned in_list = 1u << static_cast<unsigned>(KeyPlace::kList);
    if ((binding.named_in & kMemoryLine) != 0) {
      EXPECT_NE(binding.acts_in & in_list, 0u) << binding.help.name;
    }
  }
  std::string memory;
  for (const KeyHelp& help : MemoryKeyLine(list))
    memory += std::string(help.name) + std::string(help.meaning);
  EXPECT_EQ(memory, "F5 continue F6 favourite F7 recent F9 picture F12 favourites ");
  EXPECT_TRUE(MemoryKeyLine(search).empty());
  MenuPrompt picture;
  picture.picture = true;
  EXPECT_EQ(line(picture), "Any key back to the list");
}

// The keys of what the menu remembers, each with what it leaves in the
// files and on the screen.
TEST(Menu, FavouritesAndRecentlyPlayedAreKeptAndShown) {
  TempFrontEnd dir;
  WriteDatabase(4);
  WriteAllRoms(4);
  // Game 1, game 3 and game 3 again played, in that order; game 2 marked.
  EXPECT_EQ(RunWith({{"\r"}}).word, "msx");
  EXPECT_EQ(RunWith({Ext(kDown), Ext(kDown), {"\r"}}).word, "msx");
  EXPECT_EQ(RunWith({Ext(kHome), Ext(kDown), Ext(kDown), {"\r"}}).word, "msx");
  MenuRun run = RunWith({Ext(kUp), Ext(kF6), Ext(kF10)});
  EXPECT_EQ(run.rows_at_keys.back(), " Game 2 is a favourite.");
  EXPECT_EQ(run.details_at_keys.back(), " MSX2, international \xFA favourite \xFA roms/game2.rom");
  // The recently played, the last first: game 3, then game 1, not in list order.
  run = RunWith({Ext(kF7), Ext(kF10)});
  EXPECT_EQ(run.rows_at_keys.back(), " 4 of 4 games  (recently played)" + std::string(44, ' ') + "1/2");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow), " \x10\xFB Game 3");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow + 1), "  \xFB Game 1");
  EXPECT_EQ(run.details_at_keys.back(),
            " MSX2, international \xFA played 2 times, last just now \xFA roms/game3.rom");
  // F12: the favourites alone; F12 again: every game, the highlight kept.
  run = RunWith({Ext(kF12), Ext(kF12), Ext(kF10)});
  EXPECT_EQ(run.rows_at_keys[1], " 4 of 4 games  (favourites)" + std::string(49, ' ') + "1/1");
  EXPECT_EQ(run.rows_at_keys[2], " 4 of 4 games" + std::string(63, ' ') + "2/4");
  // F6 again takes the mark off.
  run = RunWith({Ext(kF6), Ext(kF12), Ext(kF10)});
  EXPECT_EQ(run.rows_at_keys[1], " Game 2 is no favourite now.");
  EXPECT_EQ(run.screen.TrimmedRow(kMenuFirstListRow), "    No favourites yet: F12 again shows every game.");
  const PlayMemory memory = PlayMemory::Read(PosixFileSystem());
  EXPECT_TRUE(memory.Favourites().empty());
  EXPECT_EQ(memory.Recent(5), (std::vector<std::string>{Trimmed(3), Trimmed(1)}));
}

TEST(Menu, ContinueStartsFromTheSavedStateOnlyWhereOneIsSaved) {
  TempFrontEnd dir;
  WriteDatabase(2);
  WriteAllRoms(2);
  MenuRun run = RunWith({Ext(kF5), Ext(kF9), Ext(kF10)});
  EXPECT_EQ(run.rows_at_keys[1], " No saved state of Game 1: Enter starts it.");
  EXPECT_EQ(run.rows_at_keys[2], " No picture of Game 1 yet: one is taken when a game ends.");
  std::filesystem::create_directories(kStatesDirectory);
  TempFrontEnd::WriteBytes(std::string(kStatesDirectory) + "/" + Trimmed(1) + ".oms", "state");
  run = RunWith({Ext(kF5)});
  EXPECT_EQ(run.word, "msx");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(1) + "continue\n");
  EXPECT_EQ(run.details_at_keys[0], " MSX2, international \xFA state saved just now \xFA roms/game1.rom");
  // A state openMSX refused: said at the menu's start and by F5; Enter
  // starts the game afresh.
  TempFrontEnd::WriteBytes(std::string(kStatesDirectory) + "/" + Trimmed(1) + ".bad", "bad file format");
  run = RunWith({Ext(kF5), {"\r"}});
  EXPECT_EQ(run.rows_at_keys[0], " openMSX could not load the saved state of Game 1: it started afresh.");
  EXPECT_EQ(run.rows_at_keys[1], " openMSX could not load the state of Game 1: Enter starts it afresh.");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kChosenGamePath), Chosen(1));
  EXPECT_EQ(PlayMemory::Read(PosixFileSystem()).Find(Trimmed(1))->plays, 2u);
  // Said once only: a refusal older than the game chosen since is not.
  const auto age = [](const std::string& path, int seconds) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  const std::string refusal = std::string(kStatesDirectory) + "/" + Trimmed(1) + ".bad";
  age(refusal, 100);
  EXPECT_EQ(RunWith({Ext(kF10)}).rows_at_keys[0], " 2 of 2 games" + std::string(63, ' ') + "1/2");
  age(kChosenGamePath, 200);
  EXPECT_EQ(RunWith({Ext(kF10)}).rows_at_keys[0],
            " openMSX could not load the saved state of Game 1: it started afresh.");
}

}  // namespace
}  // namespace bramble
