// A sort cut short by a crash or a kill: its copy, left in system/, has the
// next run that gets as far as its merge sort the database, whatever the
// merge finds, on the update screen. Every run marks the merge with the copy
// before its first write, so a run cut short anywhere from there on is found
// out the same way.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/private_mount.h"
#include "update/testing/update_run.h"

namespace bramble {
namespace {

using namespace bramble::testing;

const std::string kUnsorted =
    Game("k1", "KONAMI Zebra") + Game("k2", "KONAMI Alpha") + Game("k3", "KONAMI Kilo");
const std::string kSorted =
    Game("k2", "KONAMI Alpha") + Game("k3", "KONAMI Kilo") + Game("k1", "KONAMI Zebra");

const std::vector<std::string> kPendingSortScreen = {"Games added to database: 0 games.",
                                                     "Modified games: 0 of 0 games.",
                                                     "Shorting database: Done.",
                                                     "",
                                                     "Update complete.",
                                                     "Bramble Loader will restart now.",
                                                     "",
                                                     "- Press any key to restart Bramble Loader -"};
const std::vector<std::string> kNoChangeScreen = {"You already have the lastest database files.", "",
                                                  "- Press any key to return Bramble Loader menu -"};

// What an earlier run left at the mark's name: nothing, a part of a copy (an
// older run's), an empty mark, a dangling link, an empty folder, or the
// sorted copy renamed over the mark before its write-back into msx.bin.
enum class LeftCopy { None, Copy, EmptyCopy, DanglingLink, Folder, SortedCopy };

struct PendingCase {
  std::string name;
  LeftCopy left;
  std::string keys;               // the answer to "Continue with update (Y/N)?" and the closing key
  bool source;                    // an update file that changes nothing is there
  std::vector<std::string> rows;  // rows 10 on
  std::string database;           // afterwards
  bool copy_stays;
  std::string before = kUnsorted;  // the database as found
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
      // The mark with a database in order and nothing merged: nothing to
      // sort, so the no-change screen, and the mark goes.
      {"MarkWithTheDatabaseInOrderGivesTheNoChangeScreen", LeftCopy::EmptyCopy, "yx", true, kNoChangeScreen,
       kSorted, false, kSorted},
      // An empty folder at the mark's name goes; the mark is made and the
      // database sorted.
      {"FolderAtTheMarkGoesAndTheRunSorts", LeftCopy::Folder, "yx", true, kPendingSortScreen, kSorted, false},
      // The sorted copy in the mark, its write-back cut short after the
      // first record (Alpha twice, Zebra only in the copy): written back
      // whole before anything else, so the run finds the database as it
      // should be.
      {"SortedCopyInTheMarkIsWrittenBackFirst", LeftCopy::SortedCopy, "yx", true, kNoChangeScreen, kSorted,
       false, kSorted.substr(0, kGameRecordSize) + kUnsorted.substr(kGameRecordSize)},
  };
}

class PendingSort : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PendingSort, SortsWhenACopyWasLeft) {
  const PendingCase& c = GetParam();
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, c.before);
  if (c.source) TempFrontEnd::WriteBytes(kUpdateFilePath, kUnsorted);  // every game as it stands
  switch (c.left) {
    case LeftCopy::None:
      break;
    case LeftCopy::Copy:
      TempFrontEnd::WriteBytes(kSortCopyPath, kSorted.substr(0, 200));
      break;
    case LeftCopy::EmptyCopy:
      TempFrontEnd::WriteBytes(kSortCopyPath, "");
      break;
    case LeftCopy::DanglingLink:
      std::filesystem::create_symlink("nowhere", kSortCopyPath);
      break;
    case LeftCopy::Folder:
      std::filesystem::create_directory(kSortCopyPath);
      break;
    case LeftCopy::SortedCopy:
      TempFrontEnd::WriteBytes(kSortCopyPath, kSorted);
      break;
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
  EXPECT_EQ(CaughtFailure([&] { RunUpdate(run.context, SourceKind::UpdateFile); }).text(),
            ErrorText::DiskFull);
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
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Game("k2", "KONAMI Alpha") + Game("k4", "KONAMI Beta") +
                                                        Game("k3", "KONAMI Kilo") +
                                                        Game("k1", "KONAMI Zebra"));
  EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
}

}  // namespace
}  // namespace bramble

namespace bramble {
namespace {

using namespace bramble::testing;

namespace fs = std::filesystem;

// The sort on a copy, or in place where a folder that holds a file stands at
// the copy's name (so it can neither be made nor removed).
enum class Way { Copy, InPlace };

void BlockTheCopy() {
  fs::create_directory(kSortNewCopyPath);
  TempFrontEnd::WriteBytes(std::string(kSortNewCopyPath) + "/held", "x");
}

std::uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::uint64_t>(info.st_ino);
}

// A run of the utility's update, after another, in the same directory.
struct NextRun {
  FaultyFileSystem files{PosixFileSystem()};
  TextScreen screen;
  ScriptedConsole console;
  Ui ui{screen, console};
  UpdateContext context{files, ui};
};

std::vector<std::string> SortedRecords(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t k = 0; k + kGameRecordSize <= bytes.size(); k += kGameRecordSize)
    records.push_back(bytes.substr(k, kGameRecordSize));
  std::sort(records.begin(), records.end());
  return records;
}

bool InTitleOrder(const std::string& bytes) {
  for (std::size_t k = kGameRecordSize; k + kGameRecordSize <= bytes.size(); k += kGameRecordSize) {
    if (bytes.compare(k - kGameRecordSize + kTitleOffset, kTitleSize, bytes, k + kTitleOffset, kTitleSize) >
        0)
      return false;
  }
  return true;
}

// A run killed at each of its file calls (nothing after the call runs, and
// nothing is flushed or undone for it), then a normal run: every game is in
// the database exactly once, in title order, the mark and the copy are gone,
// and the database is the same file as ever, which a hard link to it shows
// whole. On a copy and in place, for both kinds of source.
TEST(InterruptedSort, KilledAtEveryFileCallThenRunAgainKeepsEveryGameOnceSorted) {
  std::string database;
  for (int k = 10; k >= 1; --k)
    database += Game("K-OLD" + std::to_string(k), "KONAMI Old " + std::to_string(100 + k));
  std::string update_file;
  for (int k = 1; k <= 4; ++k)
    update_file += Game("K-NEW" + std::to_string(k), "KONAMI New " + std::to_string(k));
  std::string catalogue;
  for (int k = 1; k <= 4; ++k) {
    catalogue +=
        Padded("K-CAT" + std::to_string(k), kKeySize) + Padded("KONAMI_Cat_" + std::to_string(k), kTitleSize);
  }
  for (const SourceKind kind : {SourceKind::Catalogue, SourceKind::UpdateFile}) {
    for (const Way way : {Way::Copy, Way::InPlace}) {
      SCOPED_TRACE(std::string(kind == SourceKind::Catalogue ? "catalogue" : "update file") +
                   (way == Way::Copy ? ", on a copy" : ", in place"));
      const auto prepare = [&] {
        TempFrontEnd::WriteBytes(kDatabasePath, database);
        if (kind == SourceKind::Catalogue) {
          TempFrontEnd::WriteBytes(kCataloguePath, catalogue);
        } else {
          TempFrontEnd::WriteBytes(kUpdateFilePath, update_file);
        }
        if (way == Way::InPlace) BlockTheCopy();
        fs::create_hard_link(kDatabasePath, "linked.bin");
      };
      std::vector<std::string> expected;
      std::uint64_t operations = 0;
      {
        UpdateRun rehearsal;
        prepare();
        rehearsal.console.Type("y");
        rehearsal.console.TypeLater("x");
        RunUpdate(rehearsal.context, kind);
        operations = rehearsal.files.operations();
        const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
        ASSERT_TRUE(InTitleOrder(after));
        expected = SortedRecords(after);
        ASSERT_EQ(expected.size(), 14u);
      }
      for (std::uint64_t n = 1; n <= operations; ++n) {
        SCOPED_TRACE("killed at file call " + std::to_string(n));
        UpdateRun run;
        prepare();
        const std::uint64_t inode = InodeOf(kDatabasePath);
        run.console.Type("y");
        run.console.TypeLater("x");
        run.files.CrashAt(n, {});
        EXPECT_THROW(RunUpdate(run.context, kind), FaultyFileSystem::Crash);

        NextRun next;
        next.console.Type("y");
        next.console.TypeLater("x");
        RunUpdate(next.context, kind);
        const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
        ASSERT_EQ(SortedRecords(after), expected) << "a game lost or doubled";
        ASSERT_TRUE(InTitleOrder(after));
        EXPECT_FALSE(fs::exists(fs::symlink_status(kSortCopyPath))) << "the mark stays";
        if (way == Way::Copy) {
          EXPECT_FALSE(fs::exists(fs::symlink_status(kSortNewCopyPath)));
        }
        EXPECT_EQ(InodeOf(kDatabasePath), inode) << "the database is a new file";
        EXPECT_EQ(TempFrontEnd::ReadBytes("linked.bin"), after);
      }
    }
  }
}

// A nearly full disk: a real memory file system of 36 KB under system/,
// where the database, its backup, the control file and the mark fit, and the
// sort's copy does not. The run sorts in place, ends on its update screen
// and hands back to the menu; the database, the same file as before (a hard
// link to it sees it), holds every game once, in order, and neither the
// mark nor the copy is left. Skipped without the right to mount.
TEST(InterruptedSort, NearlyFullDiskSortsInPlace) {
  TempFrontEnd dir;
  std::string database;
  for (int k = 80; k >= 1; --k)
    database += Game("K-OLD" + std::to_string(k), "KONAMI Old " + std::to_string(100 + k));
  std::string update_file;
  for (int k = 1; k <= 5; ++k)
    update_file += Game("K-NEW" + std::to_string(k), "KONAMI New " + std::to_string(k));
  TempFrontEnd::WriteBytes(kUpdateFilePath, update_file);
  const PrivateMountRun run = RunOverPrivateMount("system", "size=36k", [&] {
    std::string outcome;
    try {
      TempFrontEnd::WriteBytes(kDatabasePath, database);
      TempFrontEnd::WriteBytes(kControlFilePath, "update 2\r\n");
      fs::create_hard_link(kDatabasePath, "system/linked.bin");
      const std::uint64_t inode = InodeOf(kDatabasePath);
      TextScreen screen;
      ScriptedConsole console;
      Ui ui{screen, console};
      UpdateContext context{PosixFileSystem(), ui};
      console.Type("y");
      console.TypeLater("x");
      RunUpdate(context, SourceKind::UpdateFile);
      const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
      outcome = screen.TrimmedRow(12) + "|" + screen.TrimmedRow(14) + "|" +
                std::to_string(SortedRecords(after) == SortedRecords(database + update_file)) +
                std::to_string(InTitleOrder(after)) + std::to_string(InodeOf(kDatabasePath) == inode) +
                std::to_string(TempFrontEnd::ReadBytes("system/linked.bin") == after) +
                std::to_string(fs::exists(fs::symlink_status(kSortCopyPath))) +
                std::to_string(fs::exists(fs::symlink_status(kSortNewCopyPath)));
    } catch (const Failure& failure) {
      outcome = std::string("failure: ") + std::string(MessageText(failure.text()));
    }
    return outcome;
  });
  if (!run.mounted) GTEST_SKIP() << "no right to mount a file system here";
  EXPECT_EQ(run.text, "Shorting database: Done.|Update complete.|111100")
      << "games once, in order, same inode, the link sees it, no mark, no copy";
}

}  // namespace
}  // namespace bramble
