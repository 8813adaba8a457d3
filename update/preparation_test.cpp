/*
 * Runs PrepareUpdate in a temporary front end with a scripted console, then checks the screen
 * rows, the bytes of the files and the keys left over. Four table-driven suites pair an input with
 * its expected figures, and one parameterised body plays the phase for each case. A body writes
 * the files, queues the keys, runs the phase and only then reads the state back. Keys given to
 * Type are there from the start, while those given to TypeLater come as a later batch, which
 * matters because the closing key wait discards what was typed ahead. The remaining tests cover
 * painting, copying in blocks, file system failures and links that make two paths one file.
 */
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/testing/update_run.h"

namespace bramble {
namespace {

using namespace bramble::testing;

// The phase keeps its own copy of this text in an unnamed namespace, out of reach from here, so
// the two must be changed together.
constexpr char kReturnLine[] = "- Press any key to return Bramble Loader menu -";

// A source record of either kind, carrying the format mark or not.
std::string SourceRecord(SourceKind kind, int n, bool marked) {
  // The number goes into the key alone, so whether a record counts as marked depends on its title.
  const std::string key = "game " + std::to_string(n);
  // The marked catalogue title is spelled in mixed case with tildes, the game title in capitals
  // with a space. The format check has to accept both spellings, since the passing cases of either
  // kind are built here.
  if (kind == SourceKind::Catalogue) return CatalogueEntry(key, marked ? "Konami~Game~" : "Other_Game");
  return Game(key, marked ? "KONAMI Game" : "Other Game");
}

// Joins one record per flag, numbered from 1, with nothing between or after them. The list {false,
// true} gives "game 1" unmarked followed by "game 2" marked.
std::string Source(SourceKind kind, std::initializer_list<bool> marks) {
  std::string bytes;
  int n = 0;
  for (const bool marked : marks) bytes += SourceRecord(kind, ++n, marked);
  return bytes;
}

// ---------------------------------------------------------------------------
// The source missing or empty.

struct MissingCase {
  std::string name;
  SourceKind kind;
  bool empty_file;  // present with 0 bytes rather than absent
  std::string row5;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it
// must stay in the namespace of the type. Without it a failure would show the raw bytes of the
// struct.
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class PreparationMissingSource : public ::testing::TestWithParam<MissingCase> {};

// Both cases reach the phase as length 0. The presence test itself leaves an empty file behind for
// an absent source, so the file has to be gone afterwards in either case. The phase returns before
// the format check and the backup, and so neither the database nor the backup may have come into
// being.
TEST_P(PreparationMissingSource, EndsWithNotFoundAndLeavesNoFile) {
  const MissingCase& c = GetParam();
  UpdateRun run;
  if (c.empty_file) TempFrontEnd::WriteBytes(TraitsOf(c.kind).source_path, "");
  run.console.Type("y");       // typed ahead: discarded by the key wait
  run.console.TypeLater("x");  // the key that ends the wait

  EXPECT_FALSE(PrepareUpdate(run.context, c.kind));

  EXPECT_EQ(run.Row(5), c.row5);
  EXPECT_EQ(run.Row(6), "Update process aborted.");
  EXPECT_EQ(run.Row(7), "");
  EXPECT_EQ(run.Row(8), kReturnLine);
  EXPECT_EQ(run.Row(9), "");
  // The two zeros belong together: the y was discarded and the later x ended the wait. A wait
  // ended by the y would leave the batch with the x unused.
  EXPECT_EQ(run.console.keys_waiting(), 0u);
  EXPECT_EQ(run.console.batches_left(), 0u);
  EXPECT_FALSE(TempFrontEnd::Exists(TraitsOf(c.kind).source_path));
  EXPECT_FALSE(TempFrontEnd::Exists(kDatabasePath));
  EXPECT_FALSE(TempFrontEnd::Exists(kBackupPath));
}

// The looking text for MSX.DAT is 27 characters long and its "file not found." starts at column
// 30, which leaves two spaces. The one for UPDATE.DAT is 30 long and is followed at column 32,
// which leaves one.
INSTANTIATE_TEST_SUITE_P(Preparation, PreparationMissingSource,
                         ::testing::Values(MissingCase{"AbsentCatalogue", SourceKind::Catalogue, false,
                                                       "Looking for MSX.DAT file...  file not found."},
                                           MissingCase{"EmptyCatalogue", SourceKind::Catalogue, true,
                                                       "Looking for MSX.DAT file...  file not found."},
                                           MissingCase{"AbsentUpdateFile", SourceKind::UpdateFile, false,
                                                       "Looking for UPDATE.DAT file... file not found."},
                                           MissingCase{"EmptyUpdateFile", SourceKind::UpdateFile, true,
                                                       "Looking for UPDATE.DAT file... file not found."}),
                         CaseName<MissingCase>);

// ---------------------------------------------------------------------------
// The format check.

struct FormatCase {
  std::string name;
  SourceKind kind;
  std::string source;
  // One entry for each whole record, in order, and none when the source is shorter than a record.
  // An entry is the number with a blank on either side, then "% ".
  std::vector<std::string> percentages;  // as shown at row 6, column 24
  bool passes;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

// The first three sources hold no whole record, so the loop never runs and the check fails even
// where the bytes begin like a marked record. A tail counts in the length but is not read: with
// records of 112 bytes, for example, three and 50 more bytes make 386, and 11200 / 386, 22400 /
// 386 and 33600 / 386 give 29, 58 and 87, so 100 is never shown. Without a tail three records give
// 33, 66 and 100. The mark has to stand outside the key to count.
std::vector<FormatCase> FormatCases() {
  using K = SourceKind;
  const std::string fifty(50, 'K');
  return {
      {"Catalogue50Bytes", K::Catalogue, "KONAMI" + std::string(44, ' '), {}, false},
      {"Catalogue111Bytes", K::Catalogue, SourceRecord(K::Catalogue, 1, true).substr(0, 111), {}, false},
      {"UpdateFile114Bytes", K::UpdateFile, SourceRecord(K::UpdateFile, 1, true).substr(0, 114), {}, false},
      {"ThreeRecordsAndFiftyBytes",
       K::Catalogue,
       Source(K::Catalogue, {false, true, false}) + fifty,
       {" 29 % ", " 58 % ", " 87 % "},
       true},
      {"ThreeRecordsAndFiftyBytesUnmarked",
       K::Catalogue,
       Source(K::Catalogue, {false, false, false}) + fifty,
       {" 29 % ", " 58 % ", " 87 % "},
       false},
      {"OnlyTheLastMarked",
       K::UpdateFile,
       Source(K::UpdateFile, {false, false, true}),
       {" 33 % ", " 66 % ", " 100 % "},
       true},
      {"FirstMarkedStillReadsAll",
       K::UpdateFile,
       Source(K::UpdateFile, {true, false, false}),
       {" 33 % ", " 66 % ", " 100 % "},
       true},
      {"MarkInTheKeyOnly", K::UpdateFile, Game("KONAMI", "Other"), {" 100 % "}, false},
  };
}

class PreparationFormatCheck : public ::testing::TestWithParam<FormatCase> {};

// The source must be read exactly once per whole record, so a mark found early may not end the
// loop and a tail may not cause another read. PrepareUpdate returns false for good formats too,
// because the answer given is n.
TEST_P(PreparationFormatCheck, ReadsEveryWholeRecordWithItsPercentage) {
  const FormatCase& c = GetParam();
  UpdateRun run;
  const std::string database = Game("stored", "Stored Game");
  const std::string old_backup = "an old backup";
  TempFrontEnd::WriteBytes(TraitsOf(c.kind).source_path, c.source);
  TempFrontEnd::WriteBytes(kDatabasePath, database);
  TempFrontEnd::WriteBytes(kBackupPath, old_backup);
  // Collects the texts written where the percentage starts. The verdict goes to column 25, one
  // further right, and so stays out of the list.
  TextsShownAt percentages(run.screen, 24, 6);
  run.screen.SetObserver(&percentages);
  // The same keys serve both outcomes. After a good format n answers the question and x ends the
  // wait that follows; after a bad one the question never comes, the wait discards n and x ends
  // it.
  run.console.Type("n");
  run.console.TypeLater("x");

  EXPECT_FALSE(PrepareUpdate(run.context, c.kind));
  // The observer is destroyed before the screen inside run, so it is detached while both still
  // exist.
  run.screen.SetObserver(nullptr);

  EXPECT_EQ(percentages.shown, c.percentages);
  EXPECT_EQ(run.files.ReadsFrom(TraitsOf(c.kind).source_path), c.percentages.size());
  const bool catalogue = c.kind == SourceKind::Catalogue;
  EXPECT_EQ(run.Row(5), catalogue ? "Looking for MSX.DAT file... file found."
                                  : "Looking for UPDATE.DAT file... file found.");
  EXPECT_EQ(TempFrontEnd::ReadBytes(TraitsOf(c.kind).source_path), c.source);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
  if (c.passes) {
    EXPECT_EQ(run.Row(6), catalogue ? "Checking file format... MSX.DAT file verified."
                                    : "Checking file format... UPDATE.DAT file verified.");
    // The old backup is replaced before the question is asked, so the new one stands even though
    // the answer was No.
    EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), database);
    return;
  }
  EXPECT_EQ(run.Row(6), "Checking file format... error");
  EXPECT_EQ(run.Row(7), catalogue ? "MSX.DAT file has wrong format." : "UPDATE.DAT file has wrong format.");
  EXPECT_EQ(run.Row(8), "Update process aborted.");
  EXPECT_EQ(run.Row(9), "");
  EXPECT_EQ(run.Row(10), kReturnLine);
  EXPECT_EQ(run.Row(11), "");
  // A wrong format ends the phase before MakeBackup, which would have deleted the old backup.
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), old_backup);
  EXPECT_EQ(run.console.batches_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Preparation, PreparationFormatCheck, ::testing::ValuesIn(FormatCases()),
                         CaseName<FormatCase>);

// The terminal paints at every clock and key read and at every flush; the
// last figure of each running percentage stands at one of them before the
// text that follows covers it.
TEST(PreparationPaintTest, TheLastFigureOfEachProgressIsPainted) {
  // Stands in for a terminal: whenever the phase reads a key, reads the clock or flushes, it
  // records the rows as they are at that moment, then lets the scripted console carry on. Text
  // that is written and covered between two such calls is never recorded.
  struct PaintedRows : ScriptedConsole {
    explicit PaintedRows(const TextScreen& s) : screen(s) {}
    std::string PollKey() override {
      Paint();
      return ScriptedConsole::PollKey();
    }
    double ReadDayClock() override {
      Paint();
      return ScriptedConsole::ReadDayClock();
    }
    void Flush() override {
      Paint();
      ScriptedConsole::Flush();
    }
    void Paint() {
      // Row 6 holds the progress of the format check and row 7 that of the backup.
      for (const int row : {6, 7}) painted.push_back(screen.TrimmedRow(row));
    }
    const TextScreen& screen;
    std::vector<std::string> painted;
  };
  // UpdateRun brings its own console, so the parts are put together by hand to use PaintedRows
  // instead. The screen comes before the console that refers to it, and both before the Ui and the
  // context built on them.
  TempFrontEnd dir;
  TextScreen screen;
  PaintedRows console(screen);
  Ui ui{screen, console};
  UpdateContext context{PosixFileSystem(), ui};
  TempFrontEnd::WriteBytes(kUpdateFilePath, Source(SourceKind::UpdateFile, {false, true, false}));
  TempFrontEnd::WriteBytes(kDatabasePath, Game("one", "One") + Game("two", "Two"));
  console.Type("n");
  console.TypeLater("x");

  EXPECT_FALSE(PrepareUpdate(context, SourceKind::UpdateFile));

  const auto painted = [&](const std::string& row) {
    return std::find(console.painted.begin(), console.painted.end(), row) != console.painted.end();
  };
  // Three source records end on 300 / 3 and two database records on 200 / 2, so both last figures
  // are 100. The phase flushes after each loop; without that, the text that follows could cover
  // the figure before any paint.
  EXPECT_TRUE(painted("Checking file format... 100 %"));
  EXPECT_TRUE(painted("Making backup of MSX.BIN file... 100 %"));
}

// ---------------------------------------------------------------------------
// The backup, then No.

struct BackupCase {
  std::string name;
  bool database_present;
  std::string database;
  std::vector<std::string> percentages;  // first and last shown at row 7, column 33
  std::size_t shown;                     // how many were shown
  std::string backup;
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

// Without a whole record the copy loop does not run, so no percentage is shown, nothing is divided
// by the count of 0 and the backup comes out empty. Two records show 50 and 100. With 150 the
// first figure is 100 / 150, rounded down to 0. The added "x" is less than a record and must be
// missing from the backup, though it stays in the database.
std::vector<BackupCase> BackupCases() {
  std::string many;
  for (int n = 1; n <= 150; ++n) many += Game("game " + std::to_string(n), "Game " + std::to_string(n));
  const std::string two = Game("one", "One") + Game("two", "Two");
  return {
      {"AbsentDatabase", false, "", {}, 0, ""},
      {"EmptyDatabase", true, "", {}, 0, ""},
      {"PartialRecordIsLeftOut", true, two + "x", {" 50 % ", " 100 % "}, 2, two},
      {"ManyRecordsStartAtZero", true, many, {" 0 % ", " 100 % "}, 150, many},
      // Over 4 KB: the database is read where it lies mapped.
      {"PartialRecordOfAMappedDatabaseIsLeftOut", true, many + "x", {" 0 % ", " 100 % "}, 150, many},
  };
}

class PreparationBackup : public ::testing::TestWithParam<BackupCase> {};

// Each case goes through a good catalogue and a No, so the phase makes the backup and then ends.
// The database must still hold its part record at the end, which shows that only the copy is cut
// to whole records.
TEST_P(PreparationBackup, CopiesTheWholeRecordsThenNoLeavesTheDatabaseAlone) {
  const BackupCase& c = GetParam();
  UpdateRun run;
  TempFrontEnd::WriteBytes(kCataloguePath, Source(SourceKind::Catalogue, {true}));
  if (c.database_present) TempFrontEnd::WriteBytes(kDatabasePath, c.database);
  // Old bytes kept by writing over the file in place would show up in the empty cases, where the
  // new backup must have 0 bytes.
  TempFrontEnd::WriteBytes(kBackupPath, std::string(2000, 'o'));  // longer than any new one
  TextsShownAt percentages(run.screen, 33, 7);
  run.screen.SetObserver(&percentages);
  run.console.Type("N");
  run.console.TypeLater("x");

  EXPECT_FALSE(PrepareUpdate(run.context, SourceKind::Catalogue));
  run.screen.SetObserver(nullptr);

  ASSERT_EQ(percentages.shown.size(), c.shown);
  // front and back may not be called on an empty vector. The ASSERT above has already stopped the
  // test if the number of texts is wrong.
  if (c.shown > 0) {
    EXPECT_EQ(percentages.shown.front(), c.percentages.front());
    EXPECT_EQ(percentages.shown.back(), c.percentages.back());
  }
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), c.backup);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), c.database);
  EXPECT_EQ(run.Row(5), "Looking for MSX.DAT file... file found.");
  EXPECT_EQ(run.Row(6), "Checking file format... MSX.DAT file verified.");
  EXPECT_EQ(run.Row(7), "Making backup of MSX.BIN file... MSX.BAK file created.");
  EXPECT_EQ(run.Row(8), "Continue with update (Y/N)? No");
  EXPECT_EQ(run.Row(9), "Update process aborted.");
  EXPECT_EQ(run.Row(10), "");
  EXPECT_EQ(run.Row(11), kReturnLine);
  EXPECT_EQ(run.Row(12), "");
}

INSTANTIATE_TEST_SUITE_P(Preparation, PreparationBackup, ::testing::ValuesIn(BackupCases()),
                         CaseName<BackupCase>);

// ---------------------------------------------------------------------------
// The question and its answer.

struct AnswerCase {
  std::string name;
  std::vector<std::string> keys;  // typed ahead, before the run starts
  bool yes;
  // Compared only after a Yes, since after a No the key wait discards what is still queued.
  std::size_t left;  // keys still queued after a Yes
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

// Letters count in either case, and Esc counts as No because the phase takes every answer but Y
// that way. Extended keys whose code equals that of Y, N or Esc must be passed over like other
// keys. In the last case x is passed over and y answers, which leaves n and z, hence 2.
std::vector<AnswerCase> AnswerCases() {
  return {
      {"CapitalY", {"Y"}, true, 0},
      {"SmallY", {"y"}, true, 0},
      {"CapitalN", {"N"}, false, 0},
      {"SmallN", {"n"}, false, 0},
      {"Esc", {"\x1b"}, false, 0},
      {"OtherKeysPassedOver",
       {"q", "1", "\r", " ", "a", "k", "\xd9", ExtendedKey('Y'), ExtendedKey('N'), ExtendedKey(0x15), "y"},
       true,
       0},
      {"ExtendedKeysPassedOver", {ExtendedKey(72), ExtendedKey(0x1b), "n"}, false, 0},
      {"KeysAfterTheAnswerStayQueued", {"x", "y", "n", "z"}, true, 2},
  };
}

class PreparationAnswer : public ::testing::TestWithParam<AnswerCase> {};

// The keys are queued before the phase starts, so they also show that neither the format check nor
// the backup takes or discards a key before the question.
TEST_P(PreparationAnswer, TakesTheKeysTypedAhead) {
  const AnswerCase& c = GetParam();
  UpdateRun run;
  const std::string database = Game("stored", "Stored Game");
  TempFrontEnd::WriteBytes(kUpdateFilePath, Source(SourceKind::UpdateFile, {true}));
  TempFrontEnd::WriteBytes(kDatabasePath, database);
  TypeAhead(run.console, c.keys);
  // Only a No leads to the return line and its key wait. After a Yes the phase returns at once,
  // and a later batch would never be used.
  if (!c.yes) run.console.TypeLater("x");

  EXPECT_EQ(PrepareUpdate(run.context, SourceKind::UpdateFile), c.yes);

  EXPECT_EQ(run.Row(5), "Looking for UPDATE.DAT file... file found.");
  EXPECT_EQ(run.Row(6), "Checking file format... UPDATE.DAT file verified.");
  EXPECT_EQ(run.Row(7), "Making backup of MSX.BIN file... MSX.BAK file created.");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), database);
  if (c.yes) {
    EXPECT_EQ(run.Row(8), "Continue with update (Y/N)? Yes");
    // After a Yes the phase prints nothing more. The rows below stay blank, and the cursor and
    // colour checked here are the state in which it hands the screen over.
    for (int row = 9; row <= 11; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
    EXPECT_EQ(run.screen.cursor_row(), 9);
    EXPECT_EQ(run.screen.cursor_column(), 1);
    EXPECT_EQ(run.screen.foreground(), 2);
    EXPECT_EQ(run.console.keys_waiting(), c.left);
  } else {
    EXPECT_EQ(run.Row(8), "Continue with update (Y/N)? No");
    EXPECT_EQ(run.Row(9), "Update process aborted.");
    EXPECT_EQ(run.Row(11), kReturnLine);
    EXPECT_EQ(run.console.batches_left(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Preparation, PreparationAnswer, ::testing::ValuesIn(AnswerCases()),
                         CaseName<AnswerCase>);

TEST(Preparation, QuestionShowsTheMarkAfterTheBackupIsMade) {
  UpdateRun run;
  const std::string database = Game("stored", "Stored Game");
  TempFrontEnd::WriteBytes(kCataloguePath, Source(SourceKind::Catalogue, {true}));
  TempFrontEnd::WriteBytes(kDatabasePath, database);
  // Counted after the setup, so that a file the phase leaves open shows up as a difference at the
  // end.
  const std::size_t descriptors = OpenDescriptors();

  // No key ever comes: the scripted console gives up at the answer loop.
  EXPECT_THROW(PrepareUpdate(run.context, SourceKind::Catalogue), ScriptExhausted);

  // The exception leaves the screen as it stood while the question was waiting, with the mark
  // where "Yes" or "No" would go and the cursor already on row 9.
  EXPECT_EQ(run.Row(8), "Continue with update (Y/N)? \xdc");
  EXPECT_EQ(run.Colour(29, 8), 18);
  EXPECT_EQ(run.screen.cursor_row(), 9);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), database);
  // The source, the database and the backup are closed before the question, so waiting for an
  // answer holds none of them open.
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A database of several blocks (and a part record after them) is copied a
// block at a time: one read and one write of 1,024 records, the last block
// shorter; every record's percentage is shown, in order, as one at a time
// showed them; the backup is flushed, closed and its name put on the disk
// as before. On the real file system (mapped) the bytes are the same.
TEST(Preparation, BackupIsCopiedInBlocksWithEveryPercentageAndTheSameFlushes) {
  // Two full blocks and a short one: 1024 + 1024 + 452 = 2500.
  constexpr std::uint64_t kCount = 2500;
  std::string database;
  for (std::uint64_t n = 1; n <= kCount; ++n)
    database += Game("game " + std::to_string(n), "Game " + std::to_string(n));
  // The division rounds down, so records 1 to 24 show 0, record 25 shows 1 and only record 2500
  // shows 100.
  std::vector<std::string> expected;
  for (std::uint64_t k = 1; k <= kCount; ++k)
    expected.push_back(" " + std::to_string(k * 100 / kCount) + " % ");
  for (const bool real : {false, true}) {
    SCOPED_TRACE(real ? "real file system" : "counting file system");
    UpdateRun run;
    TempFrontEnd::WriteBytes(kCataloguePath, Source(SourceKind::Catalogue, {true}));
    TempFrontEnd::WriteBytes(kDatabasePath, database + "part");
    // Shares the screen and console of run and differs only in the file system, so the same keys
    // and observer serve both passes.
    UpdateContext real_context{PosixFileSystem(), run.ui};
    TextsShownAt percentages(run.screen, 33, 7);
    run.screen.SetObserver(&percentages);
    run.console.Type("N");
    run.console.TypeLater("x");

    EXPECT_FALSE(PrepareUpdate(real ? real_context : run.context, SourceKind::Catalogue));
    run.screen.SetObserver(nullptr);

    EXPECT_EQ(percentages.shown, expected);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), database);
    // The real file system keeps no log in run.files, so the counts and the order of operations
    // are checked in the other pass only.
    if (real) continue;
    EXPECT_EQ(run.files.ReadsFrom(kDatabasePath), 3u);
    std::vector<std::uint64_t> written;  // the sizes of the backup's writes
    std::vector<std::pair<FileOperation, std::string>> closing;
    for (const auto& event : run.files.log()) {
      if (event.operation == FileOperation::Write && event.path == kBackupPath) written.push_back(event.size);
      // Collecting starts at the first write of the backup, which leaves out the opening and
      // closing of files before it. Reads and writes are skipped because the remaining blocks
      // still alternate between them.
      if (!written.empty() && event.operation != FileOperation::Write &&
          event.operation != FileOperation::Read) {
        closing.emplace_back(event.operation, event.path);
      }
    }
    EXPECT_EQ(written, (std::vector<std::uint64_t>{1024 * kGameRecordSize, 1024 * kGameRecordSize,
                                                   452 * kGameRecordSize}));
    // The contents of the backup are flushed before it is closed, and the directory comes last so
    // that the name reaches the disk as well. All this has to happen before a merge may write the
    // database.
    const std::vector<std::pair<FileOperation, std::string>> flushes = {
        {FileOperation::Flush, kBackupPath},
        {FileOperation::Close, kBackupPath},
        {FileOperation::Close, kDatabasePath},
        {FileOperation::Flush, kSystemDirectory}};
    // Must stop the test on a short log, because the next line steps four entries into it.
    ASSERT_GE(closing.size(), flushes.size());
    EXPECT_EQ(std::vector(closing.begin(), closing.begin() + 4), flushes);
  }
}

// ---------------------------------------------------------------------------
// Failures of the file system.

TEST(Preparation, MissingUpdateDirectoryIsPathNotFound) {
  UpdateRun run;
  // Takes away the directory the source belongs in. The path then fails as such, which must not be
  // reported as a missing file: row 5 keeps the looking text with no verdict after it.
  std::filesystem::remove("update");
  EXPECT_EQ(CaughtFailure([&] { PrepareUpdate(run.context, SourceKind::UpdateFile); }).text(),
            ErrorText::PathNotFound);
  EXPECT_EQ(run.Row(5), "Looking for UPDATE.DAT file...");
  EXPECT_FALSE(TempFrontEnd::Exists(kDatabasePath));
}

TEST(Preparation, FailingBackupLeavesTheDatabaseAndClosesEveryFile) {
  UpdateRun run;
  const std::string database = Game("one", "One") + Game("two", "Two");
  TempFrontEnd::WriteBytes(kCataloguePath, Source(SourceKind::Catalogue, {true}));
  TempFrontEnd::WriteBytes(kDatabasePath, database);
  // The backup can be created but not filled, so it is left behind with 0 bytes.
  run.files.FailWritesTo(kBackupPath, ENOSPC);
  run.console.Type("y");
  const std::size_t descriptors = OpenDescriptors();

  EXPECT_EQ(CaughtFailure([&] { PrepareUpdate(run.context, SourceKind::Catalogue); }).text(),
            ErrorText::DiskFull);

  // The failure skips the explicit Close calls in MakeBackup, so the files have to be closed while
  // the exception unwinds.
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), "");
  EXPECT_EQ(run.Row(8), "");  // never asked
  // The y is still queued because the failure came before the question could take it.
  EXPECT_EQ(run.console.keys_waiting(), 1u);
}

// The database and the backup one file under two names: deleting the old
// backup would delete the database, so nothing is deleted at all.
TEST(Preparation, DatabaseThatIsTheBackupIsRefusedBeforeAnythingIsDeleted) {
  const std::string database = Game("one", "One") + Game("two", "Two");
  for (const bool database_is_the_link : {true, false}) {
    SCOPED_TRACE(database_is_the_link ? "msx.bin links to msx.bak" : "msx.bak links to msx.bin");
    UpdateRun run;
    TempFrontEnd::WriteBytes(kCataloguePath, Source(SourceKind::Catalogue, {true}));
    const std::string& file = database_is_the_link ? kBackupPath : kDatabasePath;
    const std::string& link = database_is_the_link ? kDatabasePath : kBackupPath;
    TempFrontEnd::WriteBytes(file, database);
    // A relative link is resolved from the directory that holds it. Both files lie in the same
    // one, so the bare file name is enough.
    std::filesystem::create_symlink(std::filesystem::path(file).filename(), link);
    run.console.Type("y");

    EXPECT_EQ(CaughtFailure([&] { PrepareUpdate(run.context, SourceKind::Catalogue); }).text(),
              ErrorText::PathFileAccessError);

    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
    // Reading the database through the link is not enough to show that the link survived, so the
    // link itself is checked.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    for (const auto& event : run.files.log()) EXPECT_NE(event.operation, FileOperation::Remove);
  }
}

// A source that is the database or the backup under another name: the
// backup step would delete the only copy of the source's games, so nothing
// is deleted, written or even read as a source.
TEST(Preparation, SourceThatIsTheDatabaseOrTheBackupIsRefusedBeforeAnythingIsDeleted) {
  // The titles carry the mark, so as an update file either target would pass the format check.
  // Only the comparison of the paths can stop the run.
  const std::string database = Game("one", "KONAMI One") + Game("two", "KONAMI Two");
  const std::string backup = Game("old", "KONAMI Old") + Game("two", "KONAMI Two");
  for (const SourceKind kind : {SourceKind::Catalogue, SourceKind::UpdateFile}) {
    for (const char* target : {kDatabasePath, kBackupPath}) {
      for (const bool symbolic : {true, false}) {
        const std::string source = TraitsOf(kind).source_path;
        SCOPED_TRACE(source + (symbolic ? " a symbolic link to " : " a hard link to ") + target);
        UpdateRun run;
        TempFrontEnd::WriteBytes(kDatabasePath, database);
        TempFrontEnd::WriteBytes(kBackupPath, backup);
        if (symbolic) {
          // The source lies in a different directory from its target, so the link has to climb one
          // level first. A hard link takes the target path as seen from the working directory.
          std::filesystem::create_symlink(std::filesystem::path("..") / target, source);
        } else {
          std::filesystem::create_hard_link(target, source);
        }
        run.console.Type("y");

        EXPECT_EQ(CaughtFailure([&] { PrepareUpdate(run.context, kind); }).text(),
                  ErrorText::PathFileAccessError);

        EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), database);
        EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), backup);
        // symlink_status looks at the link itself, where a plain exists would follow it to the
        // target.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(source)));
        for (const auto& event : run.files.log()) {
          EXPECT_NE(event.operation, FileOperation::Remove) << event.path;
          EXPECT_NE(event.operation, FileOperation::Write) << event.path;
          // The refusal comes before the presence test, which would open the source. The files
          // written in the setup do not appear in this log.
          EXPECT_NE(event.operation, FileOperation::Open) << event.path;
        }
      }
    }
  }
}

// A sort's copy left by a crash stays as long as no run has sorted: a run
// that ends in its preparation leaves it for the next one.
TEST(Preparation, RunEndingInItsPreparationKeepsALeftSortCopy) {
  // With no source present the phase returns false at its first step, and the run ends without
  // reaching a sort.
  UpdateRun run;
  TempFrontEnd::WriteBytes(kSortCopyPath, "half a sort");
  run.console.TypeLater("x");  // the not-found screen's key
  RunUpdate(run.context, SourceKind::Catalogue);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kSortCopyPath), "half a sort");
}

}  // namespace
}  // namespace bramble
