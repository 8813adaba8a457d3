// A sort cut short by a crash or a kill: its copy, left in system/, has the
// next run that gets as far as its merge sort the database, whatever the
// merge finds, on the update screen. Every run marks the merge with the copy
// before its first write, so a run cut short anywhere from there on is found
// out the same way.
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/testing/update_run.h"

namespace bramble {
namespace {

using namespace bramble::testing;

const std::string kUnsorted = Game("k1", "KONAMI Zebra") + Game("k2", "KONAMI Alpha") + Game("k3", "KONAMI Kilo");
const std::string kSorted = Game("k2", "KONAMI Alpha") + Game("k3", "KONAMI Kilo") + Game("k1", "KONAMI Zebra");

const std::vector<std::string> kPendingSortScreen = {
    "Games added to database: 0 games.", "Modified games: 0 of 0 games.", "Shorting database: Done.", "",
    "Update complete.", "Bramble Loader will restart now.", "", "- Press any key to restart Bramble Loader -"};
const std::vector<std::string> kNoChangeScreen = {"You already have the lastest database files.", "",
                                                  "- Press any key to return Bramble Loader menu -"};

enum class LeftCopy { None, Copy, EmptyCopy, DanglingLink };

struct PendingCase {
  std::string name;
  LeftCopy left;
  std::string keys;  // the answer to "Continue with update (Y/N)?" and the closing key
  bool source;       // an update file that changes nothing is there
  std::vector<std::string> rows;  // rows 10 on
  std::string database;           // afterwards
  bool copy_stays;
};

void PrintTo(const PendingCase& c, std::ostream* out) { *out << c.name; }

std::vector<PendingCase> PendingCases() {
  return {
      {"LeftCopyIsSortedAfterANoChangeMerge", LeftCopy::Copy, "yx", true, kPendingSortScreen, kSorted, false},
      {"EmptyCopyMarksTheMergeToo", LeftCopy::EmptyCopy, "yx", true, kPendingSortScreen, kSorted, false},
      {"DanglingLinkCountsAsACopy", LeftCopy::DanglingLink, "yx", true, kPendingSortScreen, kSorted, false},
      {"NoCopyNoChangeLeavesTheDatabase", LeftCopy::None, "yx", true, kNoChangeScreen, kUnsorted, false},
      {"NoAtThePromptLeavesTheCopyForTheNextRun", LeftCopy::Copy, "nx", true, {}, kUnsorted, true},
      {"NoSourceLeavesTheCopyForTheNextRun", LeftCopy::Copy, "x", false, {}, kUnsorted, true},
  };
}

class PendingSort : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PendingSort, SortsWhenACopyWasLeft) {
  const PendingCase& c = GetParam();
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, kUnsorted);
  if (c.source) TempFrontEnd::WriteBytes(kUpdateFilePath, kUnsorted);  // every game as it stands
  switch (c.left) {
    case LeftCopy::None: break;
    case LeftCopy::Copy: TempFrontEnd::WriteBytes(kSortCopyPath, kSorted.substr(0, 200)); break;
    case LeftCopy::EmptyCopy: TempFrontEnd::WriteBytes(kSortCopyPath, ""); break;
    case LeftCopy::DanglingLink: std::filesystem::create_symlink("nowhere", kSortCopyPath); break;
  }
  run.console.Type(c.keys.substr(0, c.keys.size() - 1));
  run.console.TypeLater(c.keys.substr(c.keys.size() - 1));

  RunUpdate(run.context, SourceKind::UpdateFile);

  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(run.Row(10 + static_cast<int>(i)), c.rows[i]) << "row " << 10 + i;
  }
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), c.database);
  EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(kSortCopyPath)), c.copy_stays);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("system/nowhere")));
}

INSTANTIATE_TEST_SUITE_P(InterruptedSort, PendingSort, ::testing::ValuesIn(PendingCases()),
                         CaseName<PendingCase>);

// A run cut short in its merge (here the disk full at its first write)
// leaves the copy as its mark; the next run, whose merge finds nothing new in
// a database the cut-short one had added a game to, sorts it into place.
TEST(InterruptedSort, RunCutShortInTheMergeHasTheNextRunSort) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, kSorted);
  TempFrontEnd::WriteBytes(kUpdateFilePath, Game("k4", "KONAMI Beta"));
  run.console.Type("y");
  run.files.FailWritesTo(kDatabasePath, ENOSPC);
  EXPECT_EQ(CaughtFailure([&] { RunUpdate(run.context, SourceKind::UpdateFile); }).text(), ErrorText::DiskFull);
  ASSERT_TRUE(TempFrontEnd::Exists(kSortCopyPath)) << "the merge's mark";
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), kSorted);

  // What a merge cut short after its append leaves: the new game last.
  TempFrontEnd::WriteBytes(kDatabasePath, kSorted + Game("k4", "KONAMI Beta"));
  run.files.FailWritesTo("", 0);
  run.screen.Clear();
  run.console.Type("y");
  run.console.TypeLater("x");
  RunUpdate(run.context, SourceKind::UpdateFile);
  EXPECT_EQ(run.Row(12), "Shorting database: Done.");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath),
            Game("k2", "KONAMI Alpha") + Game("k4", "KONAMI Beta") + Game("k3", "KONAMI Kilo") +
                Game("k1", "KONAMI Zebra"));
  EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
}

}  // namespace
}  // namespace bramble
