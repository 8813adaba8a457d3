#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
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
  std::vector<std::string> shown;      // the percentages, in order
  std::vector<std::uint64_t> written;  // record numbers written in place, in order
  std::uint64_t exchanges = 0;
  int cursor_row = 0;
  int cursor_column = 0;
  int foreground = 0;
};

// The two ways the sort goes: on a copy where one can be made, in place
// where it cannot (here a folder that holds a file stands at the copy's
// name).
enum class Way { Copy, InPlace };

// The position in `log` of the first event of `operation` on `path` at or
// after `from`; log.size() when there is none.
std::size_t Find(const std::vector<testing::FileEvent>& log, FileOperation operation, const std::string& path,
                 std::size_t from = 0) {
  for (std::size_t k = from; k < log.size(); ++k) {
    if (log[k].operation == operation && log[k].path == path) return k;
  }
  return log.size();
}

// Sorts system/msx.bin of `run` with the percentage at column 20, row 12,
// the way `way`, and checks the file calls of that way:
// - on a copy: the copy made under its own name, sorted with no call (its
//   records lie mapped), on the disk and renamed over the mark, then written
//   back into the database where it differs, one write for each run of
//   pages of the file that the sort changed and none for the others, which
//   is on the disk before the mark goes;
// - in place: each exchange's journal written to the mark before the
//   exchange's two writes, i then j, recorded in `written`;
// - either way, a database found in order is not written, and is on the
//   disk before the mark goes.
SortRun Sort(UpdateRun& run, Way way = Way::Copy) {
  namespace fs = std::filesystem;
  if (way == Way::InPlace) {
    fs::create_directory(kSortNewCopyPath);
    TempFrontEnd::WriteBytes(std::string(kSortNewCopyPath) + "/held", "x");
  }
  const std::uint64_t length = TempFrontEnd::Exists(kDatabasePath) ? fs::file_size(kDatabasePath) : 0;
  const std::uint64_t n = length / kGameRecordSize;
  const std::string before = length == 0 ? std::string() : TempFrontEnd::ReadBytes(kDatabasePath);
  TextsShownAt percentages(run.screen, 20, 12);
  run.screen.SetObserver(&percentages);
  run.screen.SetForeground(7);
  const std::uint64_t exchanges = SortDatabase(run.context, 20, 12);
  run.screen.SetObserver(nullptr);

  SortRun result;
  result.exchanges = exchanges;
  result.shown = percentages.shown;
  const auto& log = run.files.log();
  std::size_t journals = 0;
  std::size_t database_writes = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> write_backs;  // offset, size
  for (std::size_t k = 0; k < log.size(); ++k) {
    const auto& event = log[k];
    EXPECT_TRUE(event.path == kDatabasePath || event.path == kSortCopyPath ||
                event.path == kSortNewCopyPath || event.path == kSystemDirectory)
        << event.path;
    if (event.operation != FileOperation::Write) continue;
    if (event.path == kSortCopyPath) ++journals;
    if (event.path != kDatabasePath) continue;
    ++database_writes;
    if (way == Way::InPlace) {
      EXPECT_EQ(event.size, kGameRecordSize);
      EXPECT_EQ(event.offset % kGameRecordSize, 0u);
      result.written.push_back(event.offset / kGameRecordSize + 1);
      // The journal, then i, then j.
      if (database_writes % 2 == 1) {
        EXPECT_TRUE(k >= 1 && log[k - 1].operation == FileOperation::Write &&
                    log[k - 1].path == kSortCopyPath)
            << "no journal before the exchange's first write";
      }
    } else {
      write_backs.emplace_back(event.offset, event.size);
    }
  }
  const std::size_t mark_removed = Find(log, FileOperation::Remove, kSortCopyPath);
  EXPECT_LT(mark_removed, log.size()) << "the mark goes";
  EXPECT_LT(Find(log, FileOperation::Flush, kDatabasePath), mark_removed)
      << "on the disk before the mark goes";
  if (exchanges == 0) {
    EXPECT_EQ(database_writes, 0u) << "a database in order is not written";
    EXPECT_EQ(journals, 0u);
  } else if (way == Way::InPlace) {
    // The mark is made by the sort here (no merge made it), with its room.
    EXPECT_EQ(journals, exchanges + 1);
    EXPECT_EQ(database_writes, 2 * exchanges);
  } else {
    EXPECT_EQ(journals, 0u) << "no journal: the copy is renamed over the mark";
    // The runs of pages (4,096 bytes of the file) where the database as
    // found and as sorted differ, the last one cut at the last whole record.
    const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
    const std::uint64_t records = n * kGameRecordSize;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> changed;
    for (std::uint64_t page = 0; page < records; page += 4096) {
      const std::uint64_t size = std::min<std::uint64_t>(4096, records - page);
      if (before.compare(page, size, after, page, size) == 0) continue;
      if (!changed.empty() && changed.back().first + changed.back().second == page) {
        changed.back().second += size;
      } else {
        changed.emplace_back(page, size);
      }
    }
    EXPECT_FALSE(changed.empty());
    EXPECT_EQ(write_backs, changed) << "the write-back, of the changed pages only";
    const std::size_t renamed = Find(log, FileOperation::Rename, kSortNewCopyPath);
    EXPECT_LT(Find(log, FileOperation::Flush, kSortNewCopyPath), renamed) << "the copy is on the disk first";
    const std::size_t written_back = Find(log, FileOperation::Write, kDatabasePath);
    EXPECT_LT(renamed, written_back) << "the sorted copy stands in the mark before the write-back";
    EXPECT_LT(written_back, Find(log, FileOperation::Flush, kDatabasePath, written_back));
    EXPECT_LT(Find(log, FileOperation::Flush, kDatabasePath, written_back), mark_removed);
  }
  EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
  if (way == Way::InPlace) {
    fs::remove_all(kSortNewCopyPath);
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(kSortNewCopyPath)));
  }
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
  std::vector<std::uint64_t> written;  // in place: each exchange's i, then its j
  std::uint64_t exchanges;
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
      {"OneRecord", {Game("k1", "Alone")}, "", {0}, Percentages({100}), {}, 0},
      {"ThreeInOrder",
       {Game("k1", "Alpha"), Game("k2", "Beta"), Game("k3", "Gamma")},
       "",
       {0, 1, 2},
       Percentages({33, 66, 100}),
       {},
       0},
      {"EqualTitlesBeforeSmaller",
       {Game("first", "B"), Game("second", "B"), Game("a", "A")},
       "",
       {2, 1, 0},
       Percentages({33, 66, 100}),
       {1, 3},
       1},
      {"SmallerBetweenEqualTitles",
       {Game("first", "B"), Game("a", "A"), Game("second", "B")},
       "",
       {1, 0, 2},
       Percentages({33, 66, 100}),
       {1, 2},
       1},
      {"UpperCaseBeforeLowerCase",
       {Game("k1", "apple"), Game("k2", "Zebra")},
       "",
       {1, 0},
       Percentages({50, 100}),
       {1, 2},
       1},
      {"HighCodesAfterAscii",
       {Game("k1",
             "\xC9"
             "cole"),
        Game("k2", "zoo")},
       "",
       {1, 0},
       Percentages({50, 100}),
       {1, 2},
       1},
      {"LastTitleByteDecides",
       {Game("k1", last_b), Game("k2", last_a)},
       "",
       {1, 0},
       Percentages({50, 100}),
       {1, 2},
       1},
      {"PaddingCounts", {Game("k1", "Ab"), Game("k2", "A")}, "", {1, 0}, Percentages({50, 100}), {1, 2}, 1},
      {"PartialRecordLeftInPlace",
       {Game("k1", "Bravo"), Game("k2", "Alpha")},
       std::string(40, '\x5A'),
       {1, 0},
       Percentages({50, 100}),
       {1, 2},
       1},
      {"EachNewSmallestExchanged",
       {Game("k1", "C"), Game("k2", "D"), Game("k3", "B"), Game("k4", "A")},
       "",
       {3, 2, 0, 1},
       Percentages({25, 50, 75, 100}),
       // Step 1 holds C, meets B at 3, then A at 4; step 2 holds D and
       // meets C at 3, then B at 4; step 3 holds D and meets C at 4.
       {1, 3, 1, 4, 2, 3, 2, 4, 3, 4},
       5},
  };
}

class SortDatabaseCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortDatabaseCases, SortsTheFileOnACopyAndInPlace) {
  const SortCase& c = GetParam();
  for (const Way way : {Way::Copy, Way::InPlace}) {
    SCOPED_TRACE(way == Way::Copy ? "on a copy" : "in place");
    UpdateRun run;
    const std::string before = Joined(c.records) + c.tail;
    TempFrontEnd::WriteBytes(kDatabasePath, before);

    const SortRun sorted = Sort(run, way);

    std::string expected;
    for (const std::size_t index : c.order) expected += c.records[index];
    expected += c.tail;
    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected);
    EXPECT_EQ(sorted.shown, c.shown);
    EXPECT_EQ(run.screen.RowText(20, 12, 5), "100 %");
    if (way == Way::InPlace) {
      EXPECT_EQ(sorted.written, c.written);
    }
    EXPECT_EQ(sorted.exchanges, c.exchanges);
    EXPECT_EQ(sorted.foreground, 2);
    EXPECT_EQ(sorted.cursor_row, 13);
    EXPECT_EQ(sorted.cursor_column, 1);
  }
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
  EXPECT_EQ(sorted.exchanges, 0u);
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

  const SortRun sorted = Sort(run, Way::InPlace);

  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected);
  EXPECT_EQ(sorted.exchanges, n * (n - 1) / 2);
  // Two writes per exchange.
  EXPECT_EQ(sorted.written.size(), n * (n - 1));
}

// The exchange sort as it was written before the held record: each record
// against every later one, the two swapped whole in the array (three
// copies) when the first has the greater title, the percentage of each step
// shown, and a picture asked for at once for the first one only: the later
// ones are painted as any text is, at most 60 a second.
struct ReferenceSort {
  std::string bytes;
  std::vector<std::string> shown;
  std::uint64_t pictures = 0;
  std::vector<std::uint64_t> written;  // each exchange's i, then its j
  std::uint64_t exchanges = 0;
};

ReferenceSort SortedTheOldWay(const std::string& database) {
  ReferenceSort result;
  const std::size_t n = database.size() / kGameRecordSize;
  std::vector<std::string> records;
  for (std::size_t k = 0; k < n; ++k)
    records.push_back(database.substr(k * kGameRecordSize, kGameRecordSize));
  const auto title = [](const std::string& record) {
    return std::basic_string<unsigned char>(record.begin() + kTitleOffset,
                                            record.begin() + kTitleOffset + kTitleSize);
  };
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t percent = i * 100 / n;
    result.shown.push_back(std::to_string(percent) + " %");
    if (i == 1) ++result.pictures;
    for (std::size_t j = i + 1; j <= n; ++j) {
      if (title(records[i - 1]) > title(records[j - 1])) {
        std::swap(records[i - 1], records[j - 1]);
        result.written.push_back(i);
        result.written.push_back(j);
        ++result.exchanges;
      }
    }
  }
  for (const std::string& record : records) result.bytes += record;
  result.bytes += database.substr(n * kGameRecordSize);
  return result;
}

struct OldWayCase {
  const char* name;
  std::size_t count;
  // The title of record k (from 0) of `count`, drawn from `random`.
  std::function<std::string(std::size_t k, std::size_t count, std::mt19937& random)> title;
  std::string tail;
};

std::string RandomLetters(std::mt19937& random, std::size_t length, char low, char high) {
  std::uniform_int_distribution<int> letter(low, high);
  std::string text;
  for (std::size_t c = 0; c < length; ++c) text += static_cast<char>(letter(random));
  return text;
}

std::vector<OldWayCase> OldWayCases() {
  const std::string common(40, 'M');
  return {
      {"RandomTitles", 300,
       [](std::size_t, std::size_t, std::mt19937& r) { return RandomLetters(r, 24, 'A', 'z'); }, ""},
      // Three letters: many equal titles, many equal first eight bytes.
      {"FewLettersManyEqual", 260,
       [](std::size_t, std::size_t, std::mt19937& r) { return RandomLetters(r, 10, 'a', 'c'); }, "part"},
      {"DifferOnlyInTheLastBytes", 240,
       [common](std::size_t, std::size_t, std::mt19937& r) { return common + RandomLetters(r, 8, '0', '9'); },
       ""},
      // Bytes above 127 come after every letter.
      {"HighBytes", 220,
       [](std::size_t, std::size_t, std::mt19937& r) {
         std::string t = RandomLetters(r, 12, 'x', 'z');
         t[r() % 12] = static_cast<char>(0x80 + r() % 128);
         return t;
       },
       ""},
      {"Descending", 200, [](std::size_t k, std::size_t n, std::mt19937&) { return Title(n - k); }, ""},
      {"AllEqual", 150, [](std::size_t, std::size_t, std::mt19937&) { return std::string("Same"); }, ""},
      {"OrganPipe", 201,
       [](std::size_t k, std::size_t n, std::mt19937&) { return Title(k < n / 2 ? k : n - k); }, ""},
      // What an update of a sorted database leaves: a few new games at its
      // end that belong near it; the pages before the first of them are
      // the same sorted, and only those after it are written back.
      {"InOrderButTheLastFew", 300,
       [](std::size_t k, std::size_t n, std::mt19937&) {
         return k + 3 < n ? Title(k + 1) : Title(250 + (n - k)) + "x";
       },
       ""},
      {"SortedButTheSmallestLast", 180,
       [](std::size_t k, std::size_t n, std::mt19937&) {
         return k + 1 == n ? std::string("A") : Title(k + 1);
       },
       ""},
  };
}

void PrintTo(const OldWayCase& c, std::ostream* out) { *out << c.name; }

class SortTheOldWay : public ::testing::TestWithParam<OldWayCase> {};

// The sort on a copy (with the held record) and the sort in place give what
// the sort of three copies an exchange gave, on random and on hard orders:
// the same bytes, the same exchanges (in place, each exchange's i and j
// written in order) and the same percentages and pictures, through the
// counting file system and on the real one.
TEST_P(SortTheOldWay, GivesTheSameBytesExchangesComparisonsAndPercentages) {
  const OldWayCase& c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.count));
  std::string before;
  for (std::size_t k = 0; k < c.count; ++k) {
    before += Game("key " + std::to_string(k), c.title(k, c.count, random));
  }
  before += c.tail;
  ASSERT_GT(before.size(), 4096u) << "large enough to be mapped";
  const ReferenceSort expected = SortedTheOldWay(before);

  for (const Way way : {Way::Copy, Way::InPlace}) {
    SCOPED_TRACE(way == Way::Copy ? "on a copy" : "in place");
    UpdateRun run;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    const SortRun sorted = Sort(run, way);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected.bytes);
    EXPECT_EQ(sorted.exchanges, expected.exchanges);
    if (way == Way::InPlace) {
      EXPECT_EQ(sorted.written, expected.written);
    }
    EXPECT_EQ(sorted.shown, expected.shown);
    EXPECT_EQ(run.console.flushes(), expected.pictures);
  }
  {
    UpdateRun run;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    UpdateContext real{PosixFileSystem(), run.ui};
    TextsShownAt percentages(run.screen, 20, 12);
    run.screen.SetObserver(&percentages);
    EXPECT_EQ(SortDatabase(real, 20, 12), expected.exchanges);
    run.screen.SetObserver(nullptr);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected.bytes);
    EXPECT_EQ(percentages.shown, expected.shown);
    EXPECT_EQ(run.console.flushes(), expected.pictures);
  }
}

INSTANTIATE_TEST_SUITE_P(Sort, SortTheOldWay, ::testing::ValuesIn(OldWayCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// The records of `bytes`, in order of their bytes: what a database holds
// whatever its order.
std::vector<std::string> RecordSet(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t k = 0; k + kGameRecordSize <= bytes.size(); k += kGameRecordSize)
    records.push_back(bytes.substr(k, kGameRecordSize));
  std::sort(records.begin(), records.end());
  return records;
}

// A sort cut short at any of its operations leaves every game whole and
// once: on a copy, the database as it was or sorted; in place, a write in
// the middle of an exchange among them, what the next run's look at the
// mark puts right.
TEST(SortDatabase, FailureAtAnyStepLosesNoGame) {
  const std::string before = Game("k1", "C") + Game("k2", "B") + Game("k3", "A") + Game("k4", "D");
  const std::string sorted = Game("k3", "A") + Game("k2", "B") + Game("k1", "C") + Game("k4", "D");
  for (const Way way : {Way::Copy, Way::InPlace}) {
    SCOPED_TRACE(way == Way::Copy ? "on a copy" : "in place");
    std::size_t operations = 0;
    {
      UpdateRun rehearsal;
      TempFrontEnd::WriteBytes(kDatabasePath, before);
      Sort(rehearsal, way);
      ASSERT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), sorted);
      operations = rehearsal.files.log().size();
    }
    for (std::size_t n = 1; n <= operations; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      UpdateRun run;
      TempFrontEnd::WriteBytes(kDatabasePath, before);
      if (way == Way::InPlace) {
        std::filesystem::create_directory(kSortNewCopyPath);
        TempFrontEnd::WriteBytes(std::string(kSortNewCopyPath) + "/held", "x");
      }
      // EIO: no failure the sort in place would not meet too.
      run.files.FailAt(n, EIO);
      EXPECT_EQ(CaughtFailure([&] { SortDatabase(run.context, 20, 12); }).text(),
                ErrorText::IllegalFunctionCall);
      EXPECT_EQ(run.files.log().size(), n) << "nothing after the failure";
      const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
      if (way == Way::Copy) {
        EXPECT_TRUE(after == before || after == sorted) << "half sorted";
      }
      FinishInterruptedSort(PosixFileSystem());
      EXPECT_EQ(RecordSet(TempFrontEnd::ReadBytes(kDatabasePath)), RecordSet(before)) << "a game lost";
      std::filesystem::remove_all(kSortNewCopyPath);
      std::filesystem::remove(kSortCopyPath);
    }
  }
}

// Cuts the sort's copy to its first page when the sort shows its tenth
// percentage, as another program might.
class CutAtTenthStep final : public ScreenObserver {
 public:
  void CellWritten(int column, int row) override {
    if (row == 12 && column == 20 && ++steps == 10) {
      ASSERT_EQ(::truncate(kSortNewCopyPath, 4096), 0);
    }
  }
  void WindowChanged() override {}
  int steps = 0;
};

// Another program cuts the sort's copy short while the sort compares titles
// where they lie: the sort ends in "Input past end of file", not in a signal,
// and the database stays as it was.
TEST(SortDatabase, CopyCutShortWhileComparingInPlaceEndsInTheReport) {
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

// On the real file system the copy is sorted where it lies, with no call per
// record; the result is byte for byte the one the sort in place gives, equal
// titles, titles that differ only late and a trailing part record included.
// Cut short by another program meanwhile, it ends in the report.
TEST(SortDatabase, SortInPlaceOfAMappedCopyGivesTheSameBytesAndEndsInTheReportWhenCut) {
  std::string before;
  for (int n = 1; n <= 300; ++n) {
    const int shuffled = (n * 7919) % 101;  // repeats: equal titles
    const std::string late = std::string(kTitleSize - 1, 'T') + static_cast<char>('a' + n % 26);
    before += Game("k" + std::to_string(n), n % 3 == 0 ? late : "Title " + std::to_string(1000 + shuffled));
  }
  before += "tail";  // 34,504 bytes: mapped
  std::string through_calls;
  {
    UpdateRun run;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    Sort(run, Way::InPlace);
    through_calls = TempFrontEnd::ReadBytes(kDatabasePath);
    ASSERT_NE(through_calls, before);
  }
  {
    UpdateRun run;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    UpdateContext real{PosixFileSystem(), run.ui};
    SortDatabase(real, 20, 12);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), through_calls);
    EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
  }
  {
    UpdateRun run;
    TempFrontEnd::WriteBytes(kDatabasePath, before);
    UpdateContext real{PosixFileSystem(), run.ui};
    CutAtTenthStep cut;
    run.screen.SetObserver(&cut);
    EXPECT_EQ(CaughtFailure([&] { SortDatabase(real, 20, 12); }).text(), ErrorText::InputPastEndOfFile);
    run.screen.SetObserver(nullptr);
    EXPECT_EQ(cut.steps, 10) << "the sort went on after the cut";
    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), before);
  }
}

TEST(SortDatabase, KeepsThePermissionsOfTheDatabase) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, Game("k1", "B") + Game("k2", "A"));
  ASSERT_EQ(::chmod(kDatabasePath, 0640), 0);
  SortDatabase(run.context, 20, 12);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Game("k2", "A") + Game("k1", "B"));
  struct stat info {};
  ASSERT_EQ(::stat(kDatabasePath, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(SortDatabase, LeftoverCopyIsReplacedWhole) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, Game("k1", "B") + Game("k2", "A"));
  TempFrontEnd::WriteBytes(kSortNewCopyPath, std::string(5 * kGameRecordSize, 'x'));
  SortDatabase(run.context, 20, 12);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Game("k2", "A") + Game("k1", "B"));
  EXPECT_FALSE(TempFrontEnd::Exists(kSortCopyPath));
  EXPECT_FALSE(TempFrontEnd::Exists(kSortNewCopyPath));
}

}  // namespace
}  // namespace bramble
