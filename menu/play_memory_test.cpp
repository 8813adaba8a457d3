/*
 * Checks what the menu remembers of a game, from the notes kept in a file to the words shown on
 * the details line. The tests that touch files set up a temporary front end first, write through
 * the real file system, and read back into a second object, so that what they compare comes from
 * the disk. The others work on notes in memory or on ids and texts alone. Saved states are covered
 * too, as their names are built from the same ids and their ages are worded by the same function.
 */
#include "menu/play_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/front_end_names.h"
#include "common/testing/temp_front_end.h"
#include "menu/saved_state.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;

// Forty hex digits in lower case, so these also pass as state ids. They sort as kA, kB, kC, which
// the expected order of the favourites relies on.
const std::string kA(40, 'a'), kB(40, 'b'), kC(40, 'c');

TEST(PlayMemory, KeepsPlaysAndFavouritesAcrossAWriteAndARead) {
  TempFrontEnd dir;
  PlayMemory memory;
  memory.NotePlayed(kA, 1000);
  memory.NotePlayed(kB, 2000);
  // The second play raises the count to 2 and moves the time to 3000, past kB's 2000, so kA must
  // come first among the recent games.
  memory.NotePlayed(kA, 3000);
  // kC is marked without ever being played: its note must survive the file with a count of 0.
  EXPECT_TRUE(memory.ToggleFavourite(kC));
  EXPECT_TRUE(memory.ToggleFavourite(kB));
  ASSERT_TRUE(memory.Write(PosixFileSystem()));

  const PlayMemory read = PlayMemory::Read(PosixFileSystem());
  EXPECT_EQ(read.Find(kA)->plays, 2u);
  EXPECT_EQ(read.Find(kA)->last_played, 3000);
  EXPECT_FALSE(read.Find(kA)->favourite);
  EXPECT_EQ(read.Find(kB)->plays, 1u);
  EXPECT_TRUE(read.Find(kB)->favourite);
  EXPECT_EQ(read.Find(kC)->plays, 0u);
  EXPECT_FALSE(read.Find(std::string(40, 'd')));
  // kC is missing here because it has no plays, although it has a note.
  EXPECT_EQ(read.Recent(10), (std::vector<std::string>{kA, kB}));
  // kC was marked before kB, yet kB comes first: the list follows the ids, not the order of
  // marking.
  EXPECT_EQ(read.Favourites(), (std::vector<std::string>{kB, kC}));
}

TEST(PlayMemory, RecentIsNewestFirstEvenWithinOneSecond) {
  PlayMemory memory;
  // All four plays fall in second 500, so the time cannot order them; only the running sequence
  // can. kC is played first and again last, and its last play counts: kC, kB, kA.
  for (const std::string& id : {kC, kA, kB, kC}) memory.NotePlayed(id, 500);
  EXPECT_EQ(memory.Recent(10), (std::vector<std::string>{kC, kB, kA}));
  EXPECT_EQ(memory.Recent(2), (std::vector<std::string>{kC, kB}));
  // A game marked and never played is no recent one; unmarked, it is forgotten.
  EXPECT_TRUE(memory.ToggleFavourite(std::string(40, 'e')));
  // Four notes are held now, but the one with no plays stays out of the list.
  EXPECT_EQ(memory.Recent(10).size(), 3u);
  // With the mark gone and no plays, nothing is left to remember, so the note itself goes and the
  // size falls back to 3.
  EXPECT_FALSE(memory.ToggleFavourite(std::string(40, 'e')));
  EXPECT_EQ(memory.size(), 3u);
}

TEST(PlayMemory, SurvivesTheCacheResetOfAnUpdate) {
  TempFrontEnd dir;
  PlayMemory memory;
  memory.NotePlayed(kA, 100);
  memory.ToggleFavourite(kA);
  ASSERT_TRUE(memory.Write(PosixFileSystem()));
  // What the update utility does after a change: load.bin deleted, the
  // scans emptied.
  TempFrontEnd::WriteBytes(kLoadCachePath, "x");
  // Writing the file first makes sure there is one to delete.
  std::filesystem::remove(kLoadCachePath);
  TempFrontEnd::WriteBytes(kRomsCachePath, "");
  TempFrontEnd::WriteBytes(kRomsOldCachePath, "");
  const PlayMemory read = PlayMemory::Read(PosixFileSystem());
  ASSERT_TRUE(read.Find(kA));
  EXPECT_TRUE(read.Find(kA)->favourite);
  EXPECT_EQ(read.Recent(1), std::vector<std::string>{kA});
}

TEST(PlayMemory, ADamagedOrForeignFileIsForgotten) {
  TempFrontEnd dir;
  PlayMemory memory;
  memory.NotePlayed(kA, 100);
  ASSERT_TRUE(memory.Write(PosixFileSystem()));
  std::string bytes = TempFrontEnd::ReadBytes(kPlayMemoryPath);
  // One byte short, one byte too many, one byte changed in the middle, an empty file, and eight
  // letters with nothing after them. The change is made on a copy, as the intact bytes are needed
  // again below; it also needs a file of at least 20 bytes, or replace throws.
  const std::vector<std::string> damaged = {bytes.substr(0, bytes.size() - 1), bytes + "x",
                                            std::string(bytes).replace(20, 1, "\xFF"), "", "MENUPLAY"};
  for (const std::string& file : damaged) {
    TempFrontEnd::WriteBytes(kPlayMemoryPath, file);
    // Damage must give an empty memory, not a part of the notes. The file's size tells which
    // variant failed.
    EXPECT_EQ(PlayMemory::Read(PosixFileSystem()).size(), 0u) << file.size();
  }
  // The untouched bytes must read again, which shows that the damage emptied the memory and not
  // the way the test writes the file.
  TempFrontEnd::WriteBytes(kPlayMemoryPath, bytes);
  EXPECT_EQ(PlayMemory::Read(PosixFileSystem()).size(), 1u);
}

TEST(PlayMemory, GameIdIsTheKeyTrimmedInLowerCase) {
  EXPECT_EQ(GameId("ABCdef12   "), "abcdef12");
  EXPECT_TRUE(IsStateId(GameId(std::string(40, 'F') + "    ")));
  // One digit too few, one too many, a letter past f, path characters at the right length of 40,
  // and nothing at all.
  for (const std::string& id : {std::string(39, 'a'), std::string(41, 'a'), std::string(39, 'a') + "g",
                                std::string(38, 'a') + "/.", std::string()}) {
    EXPECT_FALSE(IsStateId(id)) << id;
    EXPECT_EQ(StatePath(id), "");
  }
  EXPECT_EQ(StatePath(kA), "system/states/" + kA + ".oms");
  EXPECT_EQ(PicturePath(kA), "system/states/" + kA + ".png");
}

TEST(DetailsTexts, SayHowOftenWhenLastAndWhatStateIsSaved) {
  // A fixed time, so that the ages come out the same on each run.
  const std::int64_t now = 10'000'000;
  const auto note = [](std::uint32_t plays, std::int64_t last, bool favourite) {
    PlayNote n;
    n.plays = plays;
    n.last_played = last;
    n.favourite = favourite;
    return std::optional<PlayNote>(n);
  };
  const SavedState none;
  SavedState saved;
  saved.kind = SavedState::Kind::kSaved;
  saved.saved_at = now - 7200;
  SavedState refused;
  refused.kind = SavedState::Kind::kUnloadable;
  // Ages are rounded down: 125 seconds give "2 min ago", 86401 give "yesterday". A note with no
  // plays shows its mark but no "last", since its time of 0 is no moment.
  const struct {
    std::optional<PlayNote> note;
    SavedState state;
    std::string text;
  } cases[] = {
      {std::nullopt, none, ""},
      {note(1, now - 5, false), none, "played once, last just now"},
      {note(3, now - 125, true), saved, "favourite, played 3 times, last 2 min ago, state saved 2 h ago"},
      {note(0, 0, true), none, "favourite"},
      {note(2, now - 86400 - 1, false), refused,
       "played 2 times, last yesterday, saved state could not be loaded"},
      {note(2, now - 3 * 86400, false), none, "played 2 times, last 3 days ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(RememberedText(c.note, c.state, now), c.text);
  EXPECT_EQ(AgeText(now + 50, now), "just now");  // a clock set back
}

TEST(SavedState, IsFoundByItsFilesAndARefusalCountsUntilANewerState) {
  TempFrontEnd dir;
  EXPECT_EQ(FindSavedState(kA).kind, SavedState::Kind::kNone);
  std::filesystem::create_directories(kStatesDirectory);
  TempFrontEnd::WriteBytes(StatePath(kA), "state");
  // Sets a file's time relative to the present, so that the order of state and refusal is certain
  // without waiting between the writes.
  const auto at = [](const std::string& path, int seconds) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
  };
  at(StatePath(kA), -100);
  EXPECT_EQ(FindSavedState(kA).kind, SavedState::Kind::kSaved);
  const std::string refusal = std::string(kStatesDirectory) + "/" + kA + ".bad";
  TempFrontEnd::WriteBytes(refusal, "Cannot load state");
  // The refusal was written just now and the state is 100 seconds old, so the refusal is the newer
  // and wins.
  EXPECT_EQ(FindSavedState(kA).kind, SavedState::Kind::kUnloadable);
  // Now the refusal is 200 seconds old, older than the state, as if a new state had been saved
  // after it.
  at(refusal, -200);
  EXPECT_EQ(FindSavedState(kA).kind, SavedState::Kind::kSaved);
  // A folder in a state's place is no state.
  std::filesystem::create_directories(StatePath(kB));
  EXPECT_EQ(FindSavedState(kB).kind, SavedState::Kind::kNone);
}

}  // namespace
}  // namespace bramble
