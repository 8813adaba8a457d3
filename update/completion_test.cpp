/*
 * Runs CompleteUpdate over temporary files, a scripted console and a screen that can be read back,
 * then checks the text, the keys used up, the files left and the log of file calls. One table
 * crosses merge counts and source kinds with caches present or absent. Two plain tests cover the
 * order of the cache reset and the wait for a key. A second table makes one chosen file call fail:
 * it needs two runs from equal starting files, the first to find the number of the call, the
 * second to fail at it.
 */
#include <cerrno>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "update/testing/update_run.h"

namespace bramble {
namespace {

using testing::CaughtFailure;
using testing::Game;
using testing::TempFrontEnd;
using testing::TextsShownAt;
using testing::UpdateRun;

// Two records in the wrong order are the least that shows whether the sort ran: kSorted holds the
// same records exchanged.
const std::string kUnsorted = Game("k1", "Zebra") + Game("k2", "Alpha");
const std::string kSorted = Game("k2", "Alpha") + Game("k1", "Zebra");

// Each cache has its own bytes, so a cache left alone can be told from one emptied or overwritten
// by another.
const std::vector<std::pair<std::string, std::string>> kCacheContents = {
    {kLoadCachePath, "load cache"},
    {kRomsCachePath, "roms cache"},
    {kRomsOldCachePath, "old roms cache"},
};

void WriteCaches() {
  for (const auto& [path, bytes] : kCacheContents) TempFrontEnd::WriteBytes(path, bytes);
}

// Upper-case letters only: a key the user might press.
constexpr char kAnyKey[] = "Q";

struct CompletionCase {
  const char* name;
  SourceKind kind;
  MergeCounts counts;
  std::vector<std::pair<int, std::string>> rows;  // (row, trimmed text)
  // True when added or modified is above zero; differing games that were all kept change no
  // record, so the caches still hold.
  bool resets_caches;
  // True when added or differing is above zero, so {0, 0, 3} sorts although it resets no cache.
  bool sorts;
};

// GoogleTest finds this by argument-dependent lookup, and a failed case is then reported by its
// name and not as raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* out) { *out << c.name; }

// Row 12 is made of two prints: the label fills columns 1 to 18 and "Done." starts at column 20,
// over the percentage, so the trimmed row reads as one sentence with a single space.
std::vector<std::pair<int, std::string>> UpdateScreen(const std::string& added, const std::string& modified) {
  return {{10, added},
          {11, modified},
          {12, "Shorting database: Done."},
          {13, ""},
          {14, "Update complete."},
          {15, "Bramble Loader will restart now."},
          {16, ""},
          {17, "- Press any key to restart Bramble Loader -"}};
}

// The blank rows matter as much as the text: row 11 would hold the modified count and row 14
// "Update complete." had the other branch run.
const std::vector<std::pair<int, std::string>> kNoChangeScreen = {
    {10, "You already have the lastest database files."},
    {11, ""},
    {12, "- Press any key to return Bramble Loader menu -"},
    {13, ""},
    {14, ""}};

// The counts are added, modified, differing. With {0, 2, 7} the row reads "2 of 7", the caches are
// reset because 2 records changed, and the sort runs. The label before the count depends on the
// source kind, so both kinds appear.
std::vector<CompletionCase> Cases() {
  return {
      {"NothingNewNothingDiffering", SourceKind::Catalogue, {0, 0, 0}, kNoChangeScreen, false, false},
      {"NothingNewNothingDifferingUpdateFile",
       SourceKind::UpdateFile,
       {0, 0, 0},
       kNoChangeScreen,
       false,
       false},
      {"DifferingAllKept",
       SourceKind::Catalogue,
       {0, 0, 3},
       UpdateScreen("Games added to database: 0 games.", "Games with name modified: 0 of 3 games."),
       false,
       true},
      {"DifferingAllKeptUpdateFile",
       SourceKind::UpdateFile,
       {0, 0, 12},
       UpdateScreen("Games added to database: 0 games.", "Modified games: 0 of 12 games."),
       false,
       true},
      {"OnlyNewGames",
       SourceKind::UpdateFile,
       {25, 0, 0},
       UpdateScreen("Games added to database: 25 games.", "Modified games: 0 of 0 games."),
       true,
       true},
      {"OneGameAdded",
       SourceKind::Catalogue,
       {1, 0, 0},
       UpdateScreen("Games added to database: 1 games.", "Games with name modified: 0 of 0 games."),
       true,
       true},
      {"SomeRewritten",
       SourceKind::Catalogue,
       {0, 2, 7},
       UpdateScreen("Games added to database: 0 games.", "Games with name modified: 2 of 7 games."),
       true,
       true},
      {"AddedAndRewritten",
       SourceKind::UpdateFile,
       {1000, 1, 1},
       UpdateScreen("Games added to database: 1000 games.", "Modified games: 1 of 1 games."),
       true,
       true},
  };
}

class CompleteUpdateCases : public ::testing::TestWithParam<std::tuple<CompletionCase, bool>> {};

TEST_P(CompleteUpdateCases, ShowsTheScreenAndLeavesTheFiles) {
  const auto& [c, caches_present] = GetParam();
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, kUnsorted);
  if (caches_present) WriteCaches();
  // Progress is overwritten by "Done." in the same place, so the final screen can't show it; the
  // observer keeps the texts as they are drawn.
  TextsShownAt percentages(run.screen, 20, 12);
  run.screen.SetObserver(&percentages);
  run.console.Type("yn");  // typed ahead: discarded by the key wait
  run.console.TypeLater(kAnyKey);

  CompleteUpdate(run.context, c.kind, c.counts);

  // The observer is declared after the run and so is destroyed before it; detaching it leaves the
  // screen no dangling pointer.
  run.screen.SetObserver(nullptr);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(run.Row(row), text) << "row " << row;
  EXPECT_EQ(run.Colour(1, c.rows.front().first), 2);
  // The later batch is used up and no key remains, so the wait dropped "yn" and took the key that
  // came after it.
  EXPECT_EQ(run.console.batches_left(), 0u);
  EXPECT_EQ(run.console.keys_waiting(), 0u);

  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), c.sorts ? kSorted : kUnsorted);
  if (c.sorts) {
    // An assertion that stops the test, since the next lines index two entries. More are allowed
    // because "Done." is drawn at the same place.
    ASSERT_GE(percentages.shown.size(), 2u);
    EXPECT_EQ(percentages.shown[0], "50 %");
    EXPECT_EQ(percentages.shown[1], "100 %");
    EXPECT_EQ(run.Colour(20, 12), 2);
  } else {
    // Equal bytes alone would not reveal a read or a rewrite with the same content; the log shows
    // that the database was not touched at all.
    for (const auto& event : run.files.log()) EXPECT_NE(event.path, kDatabasePath);
  }

  if (c.resets_caches) {
    EXPECT_FALSE(TempFrontEnd::Exists(kLoadCachePath));
    // Both files must exist and be empty even when no cache was there before, so the reset creates
    // them as well as empties them.
    for (const auto& path : {kRomsCachePath, kRomsOldCachePath}) {
      ASSERT_TRUE(TempFrontEnd::Exists(path)) << path;
      EXPECT_EQ(TempFrontEnd::ReadBytes(path), "") << path;
    }
  } else {
    for (const auto& [path, bytes] : kCacheContents) {
      // Checks both directions: a present cache is not deleted, and an absent one is not created.
      EXPECT_EQ(TempFrontEnd::Exists(path), caches_present) << path;
      if (caches_present) {
        EXPECT_EQ(TempFrontEnd::ReadBytes(path), bytes) << path;
      }
    }
    // A run that keeps all differing games still sorts, so the sort's own paths are allowed here;
    // a call on a cache path fails the check.
    for (const auto& event : run.files.log()) {
      EXPECT_TRUE(event.path == kDatabasePath || event.path == kSortCopyPath ||
                  event.path == kSortNewCopyPath || event.path == kSystemDirectory)
          << event.path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Completion, CompleteUpdateCases,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const auto& test) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, which gives names such as OneGameAdded_CachesAbsent.
                           return std::string(std::get<0>(test.param).name) +
                                  (std::get<1>(test.param) ? "_CachesPresent" : "_CachesAbsent");
                         });

TEST(CompleteUpdate, CachesAreResetInOrderBeforeTheSummary) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, kSorted);
  WriteCaches();
  run.console.TypeLater(kAnyKey);
  CompleteUpdate(run.context, SourceKind::Catalogue, {1, 0, 0});

  std::vector<std::pair<FileOperation, std::string>> removals;
  // Stopping at the first call on the database keeps the sort's own removals out of the list. A
  // cache removed after that point would be missing from it and fail the comparison.
  for (const auto& event : run.files.log()) {
    if (event.operation == FileOperation::Remove) removals.emplace_back(event.operation, event.path);
    // The cache files are done with before the database is opened for the sort.
    if (event.path == kDatabasePath) break;
  }
  const std::vector<std::pair<FileOperation, std::string>> expected = {
      {FileOperation::Remove, kRomsCachePath},
      {FileOperation::Remove, kRomsOldCachePath},
      {FileOperation::Remove, kLoadCachePath},
  };
  EXPECT_EQ(removals, expected);
}

TEST(CompleteUpdate, WaitsForAKeyOnEitherScreen) {
  // The first counts lead to the no-change screen, the second to the update screen. The script has
  // no later batch, so a wait that ignores keys typed ahead runs out of script and throws; a wait
  // that accepted them would return.
  for (const MergeCounts counts : {MergeCounts{0, 0, 0}, MergeCounts{1, 0, 0}}) {
    SCOPED_TRACE(counts.added);
    UpdateRun run;
    run.console.Type("typed ahead");
    EXPECT_THROW(CompleteUpdate(run.context, SourceKind::UpdateFile, counts), ScriptExhausted);
  }
}

struct FailureCase {
  const char* name;
  int error_number;
  // Fails the nth operation of this kind on this path.
  FileOperation operation;
  std::string path;
  // Counted from 1 among the calls that match both operation and path.
  int occurrence;
  ErrorText expected;
  std::string database_after;
  // The rows below this one, down to 17, must be blank. A failed sort has printed up to row 12; a
  // failed cache removal comes before the first print at row 10, hence 9.
  int last_row_shown;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class CompleteUpdateFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CompleteUpdateFailures, EndTheRunWithWhatWasWrittenKept) {
  const FailureCase& c = GetParam();
  // The merge appended the last record; the sort's exchange is what fails.
  const std::string merged = Game("k1", "Zebra") + Game("k2", "Mango") + Game("k3", "Alpha");
  // Steps count from 1, so 0 means that no matching call has been found yet.
  std::uint64_t failing_step = 0;
  {
    // A clean run first, to learn the number of the operation to fail.
    UpdateRun rehearsal;
    TempFrontEnd::WriteBytes(kDatabasePath, merged);
    WriteCaches();
    rehearsal.console.TypeLater(kAnyKey);
    // The counts and starting files must equal those of the failing run below, or the call number
    // found here would point at another call there.
    CompleteUpdate(rehearsal.context, SourceKind::Catalogue, {1, 0, 0});
    const auto& log = rehearsal.files.log();
    int seen = 0;
    for (std::size_t k = 0; k < log.size() && failing_step == 0; ++k) {
      // The counter rises only when operation and path both match, because the conditions are
      // tested left to right. A match at log index 2 gives step 3.
      if (log[k].operation == c.operation && log[k].path == c.path && ++seen == c.occurrence)
        failing_step = k + 1;
    }
    ASSERT_NE(failing_step, 0u);
  }

  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, merged);
  WriteCaches();
  run.files.FailAt(failing_step, c.error_number);
  run.console.TypeLater(kAnyKey);
  const Failure failure = CaughtFailure([&] {
    CompleteUpdate(run.context, SourceKind::Catalogue, {1, 0, 0});
  });

  EXPECT_EQ(failure.text(), c.expected);
  // In title order the records would be Alpha, Mango, Zebra; finding them still as merged shows
  // that the failure came before the sorted order reached the database.
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), c.database_after);
  for (int row = c.last_row_shown + 1; row <= 17; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
  EXPECT_EQ(run.console.batches_left(), 1u);  // no key was waited for
}

INSTANTIATE_TEST_SUITE_P(Completion, CompleteUpdateFailures,
                         ::testing::Values(
                             // The sort works on its copy, written whole (write 1), sorted where
                             // it lies and renamed over the mark, then written back into the
                             // database. A failure up to the write-back leaves the database as
                             // the merge left it.
                             FailureCase{"SortCopyWrite", EIO, FileOperation::Write, kSortNewCopyPath, 1,
                                         ErrorText::IllegalFunctionCall,
                                         Game("k1", "Zebra") + Game("k2", "Mango") + Game("k3", "Alpha"), 12},
                             FailureCase{"SortRename", EIO, FileOperation::Rename, kSortNewCopyPath, 1,
                                         ErrorText::IllegalFunctionCall,
                                         Game("k1", "Zebra") + Game("k2", "Mango") + Game("k3", "Alpha"), 12},
                             FailureCase{"SortWriteBack", EIO, FileOperation::Write, kDatabasePath, 1,
                                         ErrorText::IllegalFunctionCall,
                                         Game("k1", "Zebra") + Game("k2", "Mango") + Game("k3", "Alpha"), 12},
                             FailureCase{"CacheDelete", EACCES, FileOperation::Remove, kLoadCachePath, 1,
                                         ErrorText::PathFileAccessError,
                                         Game("k1", "Zebra") + Game("k2", "Mango") + Game("k3", "Alpha"), 9}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace bramble
