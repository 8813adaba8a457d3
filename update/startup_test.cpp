/*
 * Runs the whole utility against scripted keys, a recorded screen and a logged file system, then
 * checks what was shown, what was written and which files were reached. A Start is made first,
 * then the control file, keys and hooks are set, because the run is one blocking call that nothing
 * can steer from outside. Screens from the middle of a run survive only as copies taken by the
 * idle hooks. RunUpdateUtility lets a failure out as an exception, while UpdateProgram turns it
 * into the on-screen report and returns 0, so the report tests call the latter.
 */
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/control_file.h"
#include "update/testing/update_run.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;
using testing::UtilityParts;

constexpr const char* kBanner = "Bramble LOADER database update utility & ZED ROM MATCH Engine";

// How many wipes the run has shown: each takes 60,000 draws.
int WipesShown(const RandomSource& used) {
  // Counting works by replaying the generator: a new source must begin in the same state as the
  // run's own did, and nothing but wipes may draw from it. One stray draw makes the states differ
  // at each step below.
  RandomSource fresh;
  for (int wipes = 0; wipes <= 3; ++wipes) {
    // Compared before drawing, so an untouched source gives 0, and one that has made 120,000 draws
    // matches on the third pass and gives 2.
    if (fresh.state() == used.state()) return wipes;
    for (int i = 0; i < 60000; ++i) fresh.Draw();
  }
  // More than three wipes, or a number of draws that is no multiple of 60,000.
  return -1;
}

// Every written cell of the row stands in `colour` on black.
void ExpectRowColour(const TextScreen& screen, int row, int colour) {
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& cell = screen.At(column, row);
    // Blanks are skipped whatever their colours, so a row without text passes unchecked; callers
    // compare the row's text separately.
    if (cell.code == ' ') continue;
    EXPECT_EQ(cell.foreground, colour) << "row " << row << ", column " << column;
    EXPECT_EQ(cell.background, 0) << "row " << row << ", column " << column;
  }
}

// The rows 1-24 of a screen, trimmed.
std::vector<std::string> WindowRows(const TextScreen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kWindowRows; ++row) rows.push_back(screen.TrimmedRow(row));
  return rows;
}

std::vector<std::string> WithRows(std::initializer_list<std::pair<int, std::string>> texts) {
  // Rows not named stay empty strings, so comparing with WindowRows also demands that they be
  // blank. Screen rows count from 1 and the vector from 0: the text for row 4 lands at index 3.
  std::vector<std::string> rows(kWindowRows);
  for (const auto& [row, text] : texts) rows[static_cast<std::size_t>(row - 1)] = text;
  return rows;
}

// One start of the utility in a fresh front-end directory. `waiting` is the
// screen as it stood when the program first waited for a key.
struct Start : UtilityParts {
  Start() {
    // The hook keeps a pointer to this object, so a Start must stay where it was built. Only the
    // first wait is stored; a test that needs a later one takes its own copy.
    console.OnKeyIdle([this] {
      if (!waiting) waiting = screen;
    });
  }
  std::optional<TextScreen> waiting;
};

const std::vector<std::string> kRefusalRows = WithRows({
    {1, kBanner},
    {2, "Merges a Romshelf catalogue or an update file into the game database."},
    {4, "This utility can't run alone."},
    {5, "Please select UPDATE DATABASE option from"},
    {6, "Bramble Loader front-end menu."},
    {8, "- Press any key to exit -"},
});

TEST(StartupTest, AnyOtherLineGetsTheRefusalScreenAndHandsBack) {
  // Near misses of the two mode words: another digit, a blank before or after, a tab, other case,
  // and "update 12", which a comparison of beginnings alone would accept. Some have no line end,
  // so the refusal does not depend on one.
  const std::string lines[] = {
      "loader\r\n", "exit\r\n",      "update\r\n", "update 3\r\n", "update 1 \r\n", "Update 1\r\n",
      "UPDATE 2",   " update 1\r\n", "update 12",  "msx\r\n",      "update\t1",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Start start;
    TempFrontEnd::WriteBytes(kControlFilePath, line);
    // The key has to come late, since keys already typed when the refusal screen appears are
    // thrown away.
    start.console.TypeLater("x");
    RunUpdateUtility(start.context);

    ASSERT_TRUE(start.waiting.has_value());
    EXPECT_EQ(WindowRows(*start.waiting), kRefusalRows);
    for (const int row : {1, 2, 4, 5, 6, 8}) ExpectRowColour(*start.waiting, row, 2);
    // The late key was used up, so the run did wait for it.
    EXPECT_EQ(start.console.batches_left(), 0u);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");
    // The opening wipe and the closing one.
    EXPECT_EQ(WipesShown(start.ui.random), 2);
  }
}

TEST(StartupTest, EndsWithABlankScreenInSevenOnZero) {
  Start start;
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  start.console.TypeLater("x");
  std::optional<TextScreen> last_second;
  // Overwritten at each pause, so what remains is the screen during the last one, which
  // RunUpdateUtility takes after clearing. The loop below can then check both that second and the
  // screen left on return.
  start.console.OnClockIdle([&] { last_second = start.screen; });
  RunUpdateUtility(start.context);

  ASSERT_TRUE(last_second.has_value());
  for (const TextScreen* screen : {&*last_second, &start.screen}) {
    for (int row = 1; row <= kWindowRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        ASSERT_EQ(screen->At(column, row), (Cell{' ', 7, 0})) << row << "," << column;
      }
    }
  }
  // The cells alone do not show the colours in force, which whatever is written next would take.
  EXPECT_EQ(start.screen.foreground(), 7);
  EXPECT_EQ(start.screen.background(), 0);
  EXPECT_EQ(start.screen.cursor_row(), 1);
  EXPECT_EQ(start.screen.cursor_column(), 1);
  // The final second on the day clock, after the closing wipe.
  EXPECT_GE(start.console.elapsed_seconds(), 1.0);
}

TEST(StartupTest, KeysTypedDuringTheOpeningAreDiscardedOnTheRefusalScreen) {
  {
    Start start;
    TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
    start.console.Type("qrs");
    // With no later key in the script, the three typed ones are discarded and the wait can never
    // end; the scripted console reports that by throwing. Reaching the throw proves that none of
    // them was taken as the answer.
    EXPECT_THROW(RunUpdateUtility(start.context), ScriptExhausted);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");  // no hand-back yet
  }
  Start start;
  TempFrontEnd::WriteBytes(kControlFilePath, "loader\r\n");
  start.console.Type("qrs");
  start.console.TypeLater("x");
  std::uint64_t polls_at_wait = 0;
  start.console.OnKeyIdle([&] { polls_at_wait = start.console.polls(); });
  RunUpdateUtility(start.context);
  // Nothing read the keyboard before the refusal screen: three keys and the
  // empty read discarded, one empty read waiting for the fresh key.
  EXPECT_EQ(polls_at_wait, 5u);
  EXPECT_EQ(start.console.keys_waiting(), 0u);
}

TEST(StartupTest, UpdateWordsShowTheirModeLineAndStartTheirRun) {
  const struct {
    std::string line;
    std::string mode_line;
    std::string source;
  } cases[] = {
      {"update 1\r\n", "Update from Romshelf database (MSX.DAT file) selected.",
       TraitsOf(SourceKind::Catalogue).source_path},
      {"update 2", "Update from UPDATE.DAT file selected.", TraitsOf(SourceKind::UpdateFile).source_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Start start;
    TempFrontEnd::WriteBytes(kControlFilePath, c.line);
    // Spare keys do no harm here, as this test does not check how many are left.
    for (int i = 0; i < 3; ++i) start.console.TypeLater("x");  // the run's key waits
    // The screen as the run finds it: the last pause before the run writes.
    std::optional<TextScreen> at_call;
    start.console.OnClockIdle([&] {
      // Row 4 holds the mode line and row 5 is where the run writes its looking text. A pause with
      // row 4 filled and row 5 blank therefore falls between the two, and the last such pause
      // wins.
      if (start.screen.TrimmedRow(5).empty() && !start.screen.TrimmedRow(4).empty()) at_call = start.screen;
    });
    RunUpdateUtility(start.context);

    ASSERT_TRUE(at_call.has_value());
    EXPECT_EQ(WindowRows(*at_call), WithRows({{1, kBanner}, {2, kRefusalRows[1]}, {4, c.mode_line}}));
    EXPECT_EQ(at_call->foreground(), 2);
    EXPECT_EQ(at_call->background(), 0);
    ExpectRowColour(*at_call, 4, 2);

    bool source_touched = false;
    // No source file was created, so an attempt to reach its path is enough. The path tells the
    // two runs apart: a run of the wrong kind would look for the other one.
    for (const auto& event : start.files.log()) source_touched |= event.path == c.source;
    EXPECT_TRUE(source_touched);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");
    EXPECT_EQ(WipesShown(start.ui.random), 2);
  }
}

// The report's rows when the failure comes at the read of the control file:
// the cursor stood at row 3 after the notice line.
void ExpectReportAtRow(const TextScreen& screen, int row, const std::string& message) {
  const std::string line = screen.TrimmedRow(row);
  const std::string start = message + " in module UPDATE   at address ";
  // The expected text ends in a blank that TrimmedRow would cut off if nothing followed, so a
  // report without an address fails here already.
  EXPECT_EQ(line.substr(0, start.size()), start);
  EXPECT_GT(line.size(), start.size());  // and the address
  EXPECT_EQ(screen.TrimmedRow(row + 1), "");
  EXPECT_EQ(screen.TrimmedRow(row + 2), "Hit any key to return to system");
  ExpectRowColour(screen, row, 2);
  ExpectRowColour(screen, row + 2, 2);
}

TEST(StartupTest, UnreadableControlFileEndsInTheFailureReport) {
  enum Setup { Absent, NoSystemDirectory, Empty, CtrlZ };
  const struct {
    Setup setup;
    std::string message;
  } cases[] = {
      {Absent, "File not found"},
      {NoSystemDirectory, "Path not found"},
      {Empty, "Input past end of file"},
      {CtrlZ, "Input past end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Start start;
    // No value means that there is no control file, while an empty string means a file of no
    // bytes; the checks after the run differ for the two.
    std::optional<std::string> before;
    switch (c.setup) {
      case Absent:
        break;
      case NoSystemDirectory:
        // This removes a folder only when it is empty, so it has to come before anything is
        // written there.
        std::filesystem::remove("system");
        break;
      case Empty:
        before = "";
        break;
      case CtrlZ:
        // Ctrl-Z counts as the end of the file, so the valid word behind it must not start a run.
        // The escape stops at "u" because that is no hex digit; a text starting with a to f would
        // be swallowed into it.
        before = "\x1aupdate 1\r\n";
        break;
    }
    if (before) TempFrontEnd::WriteBytes(kControlFilePath, *before);
    start.console.Type("ab");  // typed before the report: discarded by it
    start.console.TypeLater("k");

    EXPECT_EQ(UpdateProgram(start.context), 0);

    ASSERT_TRUE(start.waiting.has_value());
    EXPECT_EQ(start.waiting->TrimmedRow(1), kBanner);
    EXPECT_EQ(start.waiting->TrimmedRow(3), "");
    ExpectReportAtRow(*start.waiting, 4, c.message);
    EXPECT_EQ(start.console.batches_left(), 0u);
    // The message is on row 4, a blank row follows, the key prompt is on row 6, and its line end
    // moves the cursor to 7.
    EXPECT_EQ(start.screen.cursor_row(), 7);  // the report's last line end
    // Only the opening wipe: a failure leaves RunUpdateUtility before the hand-back and the
    // closing.
    EXPECT_EQ(WipesShown(start.ui.random), 1);
    if (before) {
      EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), *before);
    } else {
      // Neither the run nor the report may create the control file, or bring back the system
      // folder.
      EXPECT_FALSE(TempFrontEnd::Exists(kControlFilePath));
      EXPECT_EQ(TempFrontEnd::Exists("system"), c.setup != NoSystemDirectory);
    }
  }
}

// A second update.exe in the directory, or a FIFO where the control file
// should be: the report after the banner, and not a byte of a file touched.
TEST(StartupTest, RefusedStartTouchesNoFile) {
  enum Setup { AnotherRunHoldsTheLock, FifoControlFile };
  for (const Setup setup : {AnotherRunHoldsTheLock, FifoControlFile}) {
    SCOPED_TRACE(setup == AnotherRunHoldsTheLock ? "another run" : "FIFO");
    Start start;
    // Declared outside the branch so that the lock is held until the iteration ends, and after
    // `start` so that it is released before `start` is destroyed.
    std::unique_ptr<DirectoryLock> other_run;
    if (setup == AnotherRunHoldsTheLock) {
      TempFrontEnd::WriteBytes(kControlFilePath, "update 1\r\n");
      TempFrontEnd::WriteBytes(kDatabasePath, std::string(115, 'g'));
      TempFrontEnd::WriteBytes(kSortCopyPath, "a copy the other run is sorting");
      TempFrontEnd::WriteBytes(kCataloguePath, std::string(112, 'c'));
      // Taken through a separate file system object, so this lock does not show up in the log
      // checked below.
      other_run = PosixFileSystem().TryLockDirectory("system");
      ASSERT_NE(other_run, nullptr);
    } else {
      ASSERT_EQ(::mkfifo(kControlFilePath, 0666), 0);  // no writer: an open that waited would hang
    }
    start.console.TypeLater("k");

    EXPECT_EQ(UpdateProgram(start.context), 0);

    ASSERT_TRUE(start.waiting.has_value());
    ExpectReportAtRow(*start.waiting, 4, "Path/File access error");
    for (const auto& event : start.files.log()) {
      // A held lock must stop the start before anything is opened. The FIFO is found out only by
      // opening the control file, so Open is allowed in that case alone.
      EXPECT_TRUE(event.operation == FileOperation::Lock ||
                  (setup == FifoControlFile && event.operation == FileOperation::Open))
          << event.path;
    }
    if (setup == AnotherRunHoldsTheLock) {
      EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "update 1\r\n");
      EXPECT_EQ(TempFrontEnd::ReadBytes(kSortCopyPath), "a copy the other run is sorting");
      EXPECT_FALSE(TempFrontEnd::Exists(kBackupPath));
    }
  }
}

TEST(StartupTest, FailedHandBackKeepsTheWordAndSkipsTheClosing) {
  const struct {
    int error_number;
    std::string message;
  } cases[] = {{EACCES, "Path/File access error"}, {ENOSPC, "Disk full"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Start start;
    // A word that asks for no update, so the run goes by way of the refusal screen to the
    // hand-back, the first write to the control file.
    TempFrontEnd::WriteBytes(kControlFilePath, "exit\r\n");
    start.files.FailWritesTo(kControlFilePath, c.error_number);
    start.console.TypeLater("x");  // the refusal screen's key
    std::optional<TextScreen> at_report;
    start.console.OnKeyIdle([&] {
      // `waiting` would hold the refusal screen here, the first of two waits. Two batches are left
      // at that wait and one at the second, which is the report's.
      if (start.console.batches_left() == 1) at_report = start.screen;  // "y" is still to come
    });
    start.console.TypeLater("y");  // the report's key

    EXPECT_EQ(UpdateProgram(start.context), 0);

    ASSERT_TRUE(at_report.has_value());
    for (const int row : {1, 2, 4, 5, 6, 8}) {
      EXPECT_EQ(at_report->TrimmedRow(row), kRefusalRows[static_cast<std::size_t>(row - 1)]);
    }
    // The refusal's last line is on row 8 and leaves the cursor on row 9; the report starts one
    // row below the cursor, as it does on row 4 when the cursor stood on row 3.
    ExpectReportAtRow(*at_report, 10, c.message);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "exit\r\n");
    EXPECT_EQ(WipesShown(start.ui.random), 1);
  }
}

// After the change prompt its rows are blanked in black, which leaves black
// in force; a failure that follows is reported in light grey, not unseen.
TEST(StartupTest, ReportInTheColourOfItsBackgroundIsLightGrey) {
  Start start;
  TempFrontEnd::WriteBytes(kControlFilePath, "update 2\r\n");
  TempFrontEnd::WriteBytes(kDatabasePath, testing::Game("game", "Old Title"));
  // The same game under a different title, which brings up the change prompt.
  TempFrontEnd::WriteBytes(kUpdateFilePath, testing::Game("game", "KONAMI New Title"));
  start.files.FailWritesTo(kDatabasePath, EACCES);  // readable, not writable
  start.console.Type("yy");                         // continue, then Yes at the change prompt
  start.console.TypeLater("k");

  EXPECT_EQ(UpdateProgram(start.context), 0);

  ASSERT_TRUE(start.waiting.has_value());
  // The row depends on how far the run had written, so it is searched for; 0 means not found and
  // fails the check below.
  int report_row = 0;
  for (int row = 1; row <= kWindowRows; ++row) {
    if (start.waiting->TrimmedRow(row).starts_with("Path/File access error in module UPDATE"))
      report_row = row;
  }
  ASSERT_GT(report_row, 12) << "no report below the change prompt";
  // Foreground 0 on background 0 makes ScreenReportSink switch to 7. The other reports stay in 2,
  // because 2 on 0 can be read.
  ExpectRowColour(*start.waiting, report_row, 7);
  EXPECT_EQ(start.waiting->TrimmedRow(report_row + 2), "Hit any key to return to system");
  ExpectRowColour(*start.waiting, report_row + 2, 7);
}

TEST(StartupTest, ReportWaitsForAFreshKey) {
  Start start;
  start.console.Type("abc");
  // Here the exception comes from the report's own wait for a key, after "abc" was discarded, so
  // it leaves UpdateProgram instead of being reported.
  EXPECT_THROW(UpdateProgram(start.context), ScriptExhausted);
}

// A file system whose every operation throws what it is given.
class ThrowingFileSystem final : public FileSystem {
 public:
  explicit ThrowingFileSystem(std::function<void()> fault) : fault_(std::move(fault)) {}
  std::unique_ptr<Folder> OpenFolder(const std::string&) override {
    fault_();
    // Reached only if the fault returns; the ones used below throw. The return is there because
    // the signature needs a value.
    return nullptr;
  }
  std::unique_ptr<File> Open(const std::string&, OpenMode) override {
    fault_();
    return nullptr;
  }
  std::unique_ptr<MappedRecords> MapRecords(const std::string&, std::size_t) override {
    fault_();
    return nullptr;
  }
  void Remove(const std::string&) override { fault_(); }
  void Rename(const std::string&, const std::string&) override { fault_(); }
  void FlushDirectory(const std::string&) override { fault_(); }
  bool SameFile(const std::string&, const std::string&) override {
    fault_();
    return false;
  }
  EntryKind EntryAt(const std::string&) override {
    fault_();
    return EntryKind::Absent;
  }
  std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string&, const std::string&) override {
    // The first file operation of a run, so the fault strikes here, before the control file is
    // read. A plain null would instead be reported as a path/file access error.
    fault_();
    return nullptr;
  }

 private:
  std::function<void()> fault_;
};

// No memory left, and whatever else goes wrong, end in the standard report,
// as in the launcher.
TEST(StartupTest, OutOfMemoryAndAnyOtherExceptionAreReportedLikeAnyFailure) {
  const struct {
    std::function<void()> fault;
    std::string text;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "Out of memory"},
      {[] { throw std::runtime_error("anything"); }, "Illegal function call"},
  };
  for (const auto& c : cases) {
    Start start;
    ThrowingFileSystem files(c.fault);
    // Only the files are replaced: the screen and the keys are still those of `start`, so its hook
    // and script go on working.
    UpdateContext context{files, start.ui};
    start.console.TypeLater("k");
    EXPECT_EQ(UpdateProgram(context), 0);
    ASSERT_TRUE(start.waiting.has_value());
    ExpectReportAtRow(*start.waiting, 4, c.text);
  }
}

}  // namespace
}  // namespace bramble
