#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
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
using testing::Joined;
using testing::TempFrontEnd;
using testing::TextsShownAt;
using testing::UpdateRun;

struct SortRun {
  std::vector<std::string> shown;  // the percentages, in order
  std::size_t reads = 0;
  std::vector<std::uint64_t> written;  // record numbers, in order
  int cursor_row = 0;
  int cursor_column = 0;
  int foreground = 0;
};

// Sorts system/msx.bin of `run` with the percentage at column 20, row 12.
// The exchange sort works on a copy, system/msx.srt, made first and renamed
// over the database at the end (with a flush before and after); a database
// with fewer than two records is read where it is. `reads` and `written`
// count the exchange sort's own reads and writes, on whichever file it works.
SortRun Sort(UpdateRun& run) {
  TextsShownAt percentages(run.screen, 12, 20);
  run.screen.SetObserver(&percentages);
  run.screen.SetForeground(7);
  SortDatabase(run.context, 20, 12);
  run.screen.SetObserver(nullptr);

  SortRun result;
  result.shown = percentages.shown;
  const auto& log = run.files.log();
  bool copied = false;
  for (const auto& event : log) copied |= event.path == kSortCopyPath;
  const std::string& sorted_file = copied ? kSortCopyPath : kDatabasePath;
  bool sorting = !copied;
  for (const auto& event : log) {
    EXPECT_TRUE(event.path == kDatabasePath || event.path == kSortCopyPath || event.path == kSystemDirectory)
        << event.path;
    EXPECT_FALSE(event.operation == FileOperation::Write && event.path == kDatabasePath)
        << "the database is never written in place";
    if (event.operation == FileOperation::Read && event.path == sorted_file) sorting = true;
    if (!sorting) continue;
    if (event.operation == FileOperation::Read) {
      EXPECT_EQ(event.path, sorted_file);
      EXPECT_EQ(event.size, kGameRecordSize);
      ++result.reads;
    }
    if (event.operation == FileOperation::Write) {
      EXPECT_EQ(event.path, sorted_file);
      EXPECT_EQ(event.size, kGameRecordSize);
      EXPECT_EQ(event.offset % kGameRecordSize, 0u);
      result.written.push_back(event.offset / kGameRecordSize + 1);
    }
  }
  std::vector<std::pair<FileOperation, std::string>> ending;
  for (std::size_t k = log.size() >= 4 ? log.size() - 4 : 0; k < log.size(); ++k) {
    ending.emplace_back(log[k].operation, log[k].path);
  }
  using Step = std::pair<FileOperation, std::string>;
  if (!copied) {
    EXPECT_EQ(ending.back(), Step(FileOperation::Close, kDatabasePath));
  } else if (result.written.empty()) {
    // Nothing exchanged: the copy goes, the database stays as it was.
    EXPECT_EQ(ending[2], Step(FileOperation::Close, kSortCopyPath));
    EXPECT_EQ(ending[3], Step(FileOperation::Remove, kSortCopyPath));
  } else {
    const std::vector<Step> expected = {{FileOperation::Flush, kSortCopyPath},
                                        {FileOperation::Close, kSortCopyPath},
                                        {FileOperation::Rename, kSortCopyPath},
                                        {FileOperation::Flush, kSystemDirectory}};
    EXPECT_EQ(ending, expected);
  }
  EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
  result.cursor_row = run.screen.cursor_row();
  result.cursor_column = run.screen.cursor_column();
  result.foreground = run.screen.foreground();
  return result;
}

struct SortCase {
  const char* name;
  std::vector<std::string> records;  // the database as found
  std::string tail;                  // bytes after the last whole record
  std::vector<std::size_t> order;    // indices into `records`, as sorted
  std::vector<std::string> shown;
  std::size_t reads;
  std::vector<std::uint64_t> written;
};

void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> Percentages(std::initializer_list<int> values) {
  std::vector<std::string> texts;
  for (const int value : values) texts.push_back(std::to_string(value) + " %");
  return texts;
}

std::vector<SortCase> Cases() {
  const std::string last_a = std::string(kTitleSize - 1, 'T') + "a";
  const std::string last_b = std::string(kTitleSize - 1, 'T') + "b";
  return {
      {"OneRecord", {Game("k1", "Alone")}, "", {0}, Percentages({100}), 1, {}},
      {"ThreeInOrder",
       {Game("k1", "Alpha"), Game("k2", "Beta"), Game("k3", "Gamma")},
       "",
       {0, 1, 2},
       Percentages({33, 66, 100}),
       6,
       {}},
      {"EqualTitlesBeforeSmaller",
       {Game("first", "B"), Game("second", "B"), Game("a", "A")},
       "",
       {2, 1, 0},
       Percentages({33, 66, 100}),
       6,
       {1, 3}},
      {"SmallerBetweenEqualTitles",
       {Game("first", "B"), Game("a", "A"), Game("second", "B")},
       "",
       {1, 0, 2},
       Percentages({33, 66, 100}),
       6,
       {1, 2}},
      {"UpperCaseBeforeLowerCase",
       {Game("k1", "apple"), Game("k2", "Zebra")},
       "",
       {1, 0},
       Percentages({50, 100}),
       3,
       {1, 2}},
      {"HighCodesAfterAscii",
       {Game("k1", "\xC9"
                         "cole"),
        Game("k2", "zoo")},
       "",
       {1, 0},
       Percentages({50, 100}),
       3,
       {1, 2}},
      {"LastTitleByteDecides", {Game("k1", last_b), Game("k2", last_a)}, "", {1, 0}, Percentages({50, 100}), 3, {1, 2}},
      {"PaddingCounts", {Game("k1", "Ab"), Game("k2", "A")}, "", {1, 0}, Percentages({50, 100}), 3, {1, 2}},
      {"PartialRecordLeftInPlace",
       {Game("k1", "Bravo"), Game("k2", "Alpha")},
       std::string(40, '\x5A'),
       {1, 0},
       Percentages({50, 100}),
       3,
       {1, 2}},
      {"EachNewSmallestExchanged",
       {Game("k1", "C"), Game("k2", "D"), Game("k3", "B"), Game("k4", "A")},
       "",
       {3, 2, 0, 1},
       Percentages({25, 50, 75, 100}),
       10,
       // Step 1 meets B, then A; step 2 holds D and meets C, then B.
       {1, 3, 1, 4, 2, 3, 2, 4, 3, 4}},
  };
}

class SortDatabaseCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortDatabaseCases, SortsTheFileInPlace) {
  const SortCase& c = GetParam();
  UpdateRun run;
  const std::string before = Joined(c.records) + c.tail;
  TempFrontEnd::WriteBytes(kDatabasePath, before);

  const SortRun sorted = Sort(run);

  std::string expected;
  for (const std::size_t index : c.order) expected += c.records[index];
  expected += c.tail;
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected);
  EXPECT_EQ(sorted.shown, c.shown);
  EXPECT_EQ(run.screen.RowText(12, 20, 5), "100 %");
  EXPECT_EQ(sorted.reads, c.reads);
  EXPECT_EQ(sorted.written, c.written);
  EXPECT_EQ(sorted.foreground, 2);
  EXPECT_EQ(sorted.cursor_row, 13);
  EXPECT_EQ(sorted.cursor_column, 1);
}

INSTANTIATE_TEST_SUITE_P(Sort, SortDatabaseCases, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SortDatabase, EmptyOrMissingDatabaseIsLeftEmptyWithNoPercentage) {
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "empty file" : "no file");
    UpdateRun run;
    if (present) TempFrontEnd::WriteBytes(kDatabasePath, "");
    const SortRun sorted = Sort(run);
    EXPECT_TRUE(sorted.shown.empty());
    EXPECT_EQ(run.Row(12), "");
    EXPECT_EQ(sorted.reads, 0u);
    EXPECT_TRUE(sorted.written.empty());
    EXPECT_EQ(sorted.foreground, 2);
    ASSERT_TRUE(TempFrontEnd::Exists(kDatabasePath));
    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), "");
  }
}

TEST(SortDatabase, PartialRecordAloneIsNotSorted) {
  UpdateRun run;
  const std::string partial = Game("k1", "Zulu").substr(0, kGameRecordSize - 1);
  TempFrontEnd::WriteBytes(kDatabasePath, partial);
  const SortRun sorted = Sort(run);
  EXPECT_TRUE(sorted.shown.empty());
  EXPECT_EQ(sorted.reads, 0u);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), partial);
}

std::string Title(std::size_t number) {
  std::string digits = std::to_string(number);
  return "Game " + std::string(6 - digits.size(), '0') + digits;
}

TEST(SortDatabase, LargeOrderedDatabaseStartsAtZeroPercentAndIsNeverWritten) {
  UpdateRun run;
  constexpr std::size_t n = 250;
  std::string before;
  for (std::size_t k = 1; k <= n; ++k) before += Game("k" + std::to_string(k), Title(k));
  TempFrontEnd::WriteBytes(kDatabasePath, before);

  const SortRun sorted = Sort(run);

  ASSERT_EQ(sorted.shown.size(), n);
  EXPECT_EQ(sorted.shown.front(), "0 %");
  EXPECT_EQ(sorted.shown[2], "1 %");  // 3 * 100 / 250
  EXPECT_EQ(sorted.shown.back(), "100 %");
  EXPECT_EQ(sorted.reads, n * (n + 1) / 2);
  EXPECT_TRUE(sorted.written.empty());
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), before);
}

TEST(SortDatabase, DescendingDatabaseExchangesEveryPair) {
  UpdateRun run;
  constexpr std::size_t n = 9;
  std::string before;
  std::string expected;
  for (std::size_t k = n; k >= 1; --k) before += Game("k" + std::to_string(k), Title(k));
  for (std::size_t k = 1; k <= n; ++k) expected += Game("k" + std::to_string(k), Title(k));
  TempFrontEnd::WriteBytes(kDatabasePath, before);

  const SortRun sorted = Sort(run);

  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected);
  EXPECT_EQ(sorted.reads, n * (n + 1) / 2);
  EXPECT_EQ(sorted.written.size(), n * (n - 1));
}

// A sort cut short at any of its operations, an exchange's second write
// among them, leaves the database as it was, every game whole; the copy it
// leaves behind is deleted by the next run.
TEST(SortDatabase, FailureAtAnyStepLeavesTheDatabaseUnsortedOrSorted) {
  const std::string before = Game("k1", "C") + Game("k2", "B") + Game("k3", "A");
  const std::string sorted = Game("k3", "A") + Game("k2", "B") + Game("k1", "C");
  std::size_t operations = 0;
  std::size_t second_write_of_exchange = 0;
  {
    UpdateRun rehearsal;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    SortDatabase(rehearsal.context, 20, 12);
    ASSERT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), sorted);
    const auto& log = rehearsal.files.log();
    operations = log.size();
    std::size_t record_writes = 0;
    for (std::size_t k = 0; k < log.size(); ++k) {
      if (log[k].operation == FileOperation::Write && log[k].size == kGameRecordSize && ++record_writes == 2) {
        second_write_of_exchange = k + 1;
      }
    }
    ASSERT_NE(second_write_of_exchange, 0u);
  }
  for (std::size_t n = 1; n <= operations; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) +
                 (n == second_write_of_exchange ? ", the second write of an exchange" : ""));
    UpdateRun run;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    run.files.FailAt(n, ENOSPC);
    EXPECT_EQ(CaughtFailure([&] { SortDatabase(run.context, 20, 12); }).text(), ErrorText::DiskFull);
    const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
    EXPECT_TRUE(after == before || after == sorted) << "half sorted";
    EXPECT_EQ(run.files.log().size(), n) << "nothing after the failure";
  }
}

// Another program cuts the sort's copy short while the sort compares titles
// where they lie: the sort ends in "Input past end of file", not in a signal,
// and the database stays as it was.
TEST(SortDatabase, CopyCutShortWhileComparingInPlaceEndsInTheReport) {
  // Cuts the copy to its first page when the sort shows its tenth percentage.
  class CutAtTenthStep final : public ScreenObserver {
   public:
    void CellWritten(int row, int column) override {
      if (row == 12 && column == 20 && ++steps == 10) {
        ASSERT_EQ(::truncate(kSortCopyPath.c_str(), 4096), 0);
      }
    }
    void WindowChanged() override {}
    int steps = 0;
  };
  UpdateRun run;
  std::string before;
  for (int n = 200; n >= 1; --n) before += Game("k" + std::to_string(n), "Title " + std::to_string(1000 + n));
  TempFrontEnd::WriteBytes(kDatabasePath, before);  // 23,000 bytes: mapped
  CutAtTenthStep cut;
  run.screen.SetObserver(&cut);
  EXPECT_EQ(CaughtFailure([&] { SortDatabase(run.context, 20, 12); }).text(), ErrorText::InputPastEndOfFile);
  run.screen.SetObserver(nullptr);
  EXPECT_EQ(cut.steps, 10) << "the sort went on after the cut";
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), before);
}

TEST(SortDatabase, KeepsThePermissionsOfTheDatabase) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, Game("k1", "B") + Game("k2", "A"));
  ASSERT_EQ(::chmod(kDatabasePath.c_str(), 0640), 0);
  SortDatabase(run.context, 20, 12);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Game("k2", "A") + Game("k1", "B"));
  struct stat info {};
  ASSERT_EQ(::stat(kDatabasePath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(SortDatabase, LeftoverCopyIsReplacedWhole) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, Game("k1", "B") + Game("k2", "A"));
  TempFrontEnd::WriteBytes(kSortCopyPath, std::string(5 * kGameRecordSize, 'x'));
  SortDatabase(run.context, 20, 12);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Game("k2", "A") + Game("k1", "B"));
  EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
}

}  // namespace
}  // namespace bramble
