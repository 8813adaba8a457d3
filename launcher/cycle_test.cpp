#include "launcher/cycle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/recording_sink.h"
#include "common/testing/temp_front_end.h"
#include "launcher/program_runner.h"
#include "launcher/testing/scripted_program_runner.h"
#include "launcher/testing/stand_in_programs.h"

namespace bramble {
namespace {

using namespace std::string_literals;
using testing::FaultyFileSystem;
using testing::RecordingSink;
using testing::RunLog;
using testing::ScriptedProgramRunner;
using testing::ScriptedRun;
using testing::TempFrontEnd;

using Runs = std::vector<std::string>;

// The cycle ignores what RunAndWait returns, so a run with either of these ends must lead to the
// same next turn as a run that ended normally.
constexpr ProgramEnd kCouldNotRun = ProgramEnd::CouldNotRun;
constexpr ProgramEnd kKilled = ProgramEnd::Killed;

// Runs the launcher's cycle in the current front-end directory; returns the
// failure it ended with, if any. A cycle that spins is stopped by a failure
// after many file operations instead of hanging.
std::optional<ErrorText> RunCycle(FileSystem& files, ProgramRunner& runner) {
  // The guard goes around the caller's file system, which may be a faulty one itself. The limit is
  // set on the guard, so it does not replace a fault the test has set on its own object.
  FaultyFileSystem guarded(files);
  guarded.FailAt(10000, EIO);
  try {
    RunLauncherCycle(guarded, runner);
  } catch (const Failure& failure) {
    // Only a Failure becomes a result. Any other exception leaves RunCycle and fails the test, so
    // it cannot pass for an expected text.
    return failure.text();
  }
  return std::nullopt;
}

// The same with the real runner: the stand-in programs started by the shell.
std::optional<ErrorText> RunCycleWithTheShell(FileSystem& files) {
  PosixProgramRunner runner;
  return RunCycle(files, runner);
}

// Sets up the control file: absent, or holding `bytes`.
void PutControlFile(const std::optional<std::string>& bytes) {
  // Nothing is removed when no bytes are given: "absent" holds only in a fresh front-end directory
  // where no control file has been written yet.
  if (bytes) TempFrontEnd::WriteBytes(kControlFilePath, *bytes);
}

// Keeps an absent file (nothing) apart from an empty one (""), as the failure table expects the
// one after "-delete" and the other after "-empty".
std::optional<std::string> ControlFile() {
  if (!TempFrontEnd::Exists(kControlFilePath)) return std::nullopt;
  return TempFrontEnd::ReadBytes(kControlFilePath);
}

// One run of the cycle that ends by the word "exit". Each start of a program uses up the next
// entry of the plan, so plan and runs have the same length here.
struct TurnCase {
  // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
  // underscores, and no name twice in a suite.
  const char* name;
  std::optional<std::string> control_file;  // at start; nothing when absent
  std::vector<ScriptedRun> plan;            // what the started programs leave, in order
  Runs runs;                                // the programs started, in order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TurnCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }

class CycleTurnsTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(CycleTurnsTest, StartsTheProgramsTheControlFileNames) {
  // Comes first, because the control file and the programs are named by relative paths and must be
  // looked up in the temporary directory.
  TempFrontEnd front_end;
  PutControlFile(GetParam().control_file);
  ScriptedProgramRunner runner(GetParam().plan);
  EXPECT_EQ(RunCycle(PosixFileSystem(), runner), std::nullopt);
  EXPECT_EQ(runner.log(), GetParam().runs);
  // The same for each case: on "exit" the cycle writes "loader" back before it ends, so that the
  // next launcher starts with the menu.
  EXPECT_EQ(ControlFile(), "loader\r\n");
}

// The plan is read against the runs. In EmulatorThenMenu the menu leaves "msx", so msx.bat runs;
// it leaves "msx" too, but the cycle writes "loader" over it; the menu runs again and leaves
// "exit". After msx.bat or update.exe the word left is overwritten unread, so "-keep", "-empty"
// and "-delete" all lead to the menu there, while after the menu the word it leaves decides the
// next turn.
INSTANTIATE_TEST_SUITE_P(
    Words, CycleTurnsTest,
    ::testing::Values(
        TurnCase{"AbsentFileIsRepairedAndTheMenuStarts", std::nullopt, {"exit"}, {"loader.exe"}},
        TurnCase{"EmptyFileIsRepairedAndTheMenuStarts", "", {"exit"}, {"loader.exe"}},
        TurnCase{"ExitStartsNothing", "exit\r\n", {}, {}},
        TurnCase{
            "MenuLeftStandingStartsAgain", "loader\r\n", {"-keep", "exit"}, {"loader.exe", "loader.exe"}},
        TurnCase{"EmulatorThenMenu",
                 "loader\r\n",
                 {"msx", "msx", "exit"},
                 {"loader.exe", "msx.bat", "loader.exe"}},
        TurnCase{"CatalogueUpdateThenMenu",
                 "loader\r\n",
                 {"update 1", "update 1", "exit"},
                 {"loader.exe", "update.exe", "loader.exe"}},
        TurnCase{"UpdateFileThenMenuWhateverTheUpdateLeft",
                 "loader\r\n",
                 {"update 2", "-delete", "exit"},
                 {"loader.exe", "update.exe", "loader.exe"}},
        TurnCase{"UpdateLeftEmptyStillLeadsToTheMenu",
                 "update 2\r\n",
                 {"-empty", "exit"},
                 {"update.exe", "loader.exe"}},
        TurnCase{
            "EmulatorWordFromAnEarlierRunActsFirst", "msx\r\n", {"-keep", "exit"}, {"msx.bat", "loader.exe"}},
        TurnCase{"UpdateWordFromAnEarlierRunActsFirst",
                 "update 1\r\n",
                 {"-keep", "exit"},
                 {"update.exe", "loader.exe"}},
        TurnCase{"OnlyTheFirstLineCounts", "loader\r\nmsx\r\n", {"exit"}, {"loader.exe"}},
        TurnCase{"LeadingNulIsSkipped", "\0msx\r\n"s, {"-keep", "exit"}, {"msx.bat", "loader.exe"}},
        TurnCase{"NoLineEnd", "msx", {"-keep", "exit"}, {"msx.bat", "loader.exe"}},
        // A line that is no command word starts the menu next.
        TurnCase{"CapitalsAreNoWord", "LOADER\r\n", {"exit"}, {"loader.exe"}},
        TurnCase{"TrailingBlankIsNoWord", "loader \r\n", {"exit"}, {"loader.exe"}},
        TurnCase{"ProgramNameIsNoWord", "msx.bat\r\n", {"exit"}, {"loader.exe"}},
        TurnCase{"BareUpdateIsNoWord", "update\r\n", {"exit"}, {"loader.exe"}},
        TurnCase{"EmptyLineIsNoWord", "\r\nmsx\r\n", {"exit"}, {"loader.exe"}},
        TurnCase{"LfAloneIsNoLineEnd", "msx\nloader\n", {"exit"}, {"loader.exe"}},
        TurnCase{
            "MenuLeavingNoWordStartsAgain", "loader\r\n", {"update 3", "exit"}, {"loader.exe", "loader.exe"}},
        // How a program ended is never looked at: a menu that is there runs
        // again while it leaves "loader", even one that ends with the shell's
        // own "not found" status.
        TurnCase{"MenuEndingAsNotFoundLeftStandingStartsAgain",
                 "loader\r\n",
                 {{"-keep", kCouldNotRun}, {"-keep", kCouldNotRun}, "exit"},
                 {"loader.exe", "loader.exe", "loader.exe"}},
        TurnCase{"KilledMenuLeftStandingStartsAgain",
                 "loader\r\n",
                 {{"-keep", kKilled}, "exit"},
                 {"loader.exe", "loader.exe"}},
        TurnCase{"MenuEndingAsNotFoundAfterLeavingAWordGoesOn",
                 "loader\r\n",
                 {{"msx", kCouldNotRun}, "-keep", "exit"},
                 {"loader.exe", "msx.bat", "loader.exe"}},
        TurnCase{"MenuEndingAsNotFoundAfterLeavingExitEnds",
                 "loader\r\n",
                 {{"exit", kCouldNotRun}},
                 {"loader.exe"}},
        TurnCase{"MenuEndingAsNotFoundAfterLeavingNoWordStartsAgain",
                 "loader\r\n",
                 {{"update 3", kCouldNotRun}, "exit"},
                 {"loader.exe", "loader.exe"}},
        TurnCase{"BatchFileTheShellCouldNotRunGoesOnWithTheMenu",
                 "msx\r\n",
                 {{"-keep", kCouldNotRun}, "exit"},
                 {"msx.bat", "loader.exe"}},
        TurnCase{"UpdateTheShellCouldNotRunGoesOnWithTheMenu",
                 "update 1\r\n",
                 {{"-keep", kCouldNotRun}, "exit"},
                 {"update.exe", "loader.exe"}},
        TurnCase{"KilledUpdateGoesOnWithTheMenu",
                 "update 2\r\n",
                 {{"-keep", kKilled}, "exit"},
                 {"update.exe", "loader.exe"}}),
    [](const ::testing::TestParamInfo<TurnCase>& param_info) { return std::string(param_info.param.name); });

// The shell reports a missing emulator batch file itself; the cycle goes on.
TEST(Cycle, MissingBatchFileIsNotLookedAt) {
  TempFrontEnd front_end;
  testing::InstallStandIns();
  std::filesystem::remove("msx.bat");
  // One entry is enough: the missing batch file runs nothing that could use it up, so it goes to
  // the menu, which the cycle starts next.
  testing::WritePlan({"exit"});
  PutControlFile("msx\r\n");
  EXPECT_EQ(RunCycleWithTheShell(PosixFileSystem()), std::nullopt);
  EXPECT_EQ(RunLog(), Runs{"loader.exe"});
  EXPECT_EQ(ControlFile(), "loader\r\n");
}

// One run of the cycle that ends by a Failure. The plan may hold one entry more than the runs, as
// "-missing" stands for a menu that is not found and so is never started.
struct FailureCase {
  const char* name;
  std::optional<std::string> control_file;
  std::vector<ScriptedRun> plan;
  std::function<void(FaultyFileSystem&)> faults;
  Runs runs;
  ErrorText text;
  std::optional<std::string> control_file_after;  // nothing when absent
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class CycleFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The control file is compared with its own expected content and not with that at the start, since
// a program or the cycle may have changed it before the failing step.
TEST_P(CycleFailureTest, EndsWithTheTextAndLeavesTheControlFileAsItWas) {
  const FailureCase& c = GetParam();
  TempFrontEnd front_end;
  PutControlFile(c.control_file);
  ScriptedProgramRunner runner(c.plan);
  FaultyFileSystem files(PosixFileSystem());
  // The faults are in place before the first operation, so a write fault also meets the first-run
  // repair, as in ReadOnlyAtTheFirstRunRepair.
  c.faults(files);
  EXPECT_EQ(RunCycle(files, runner), c.text);
  EXPECT_EQ(runner.log(), c.runs);
  EXPECT_EQ(ControlFile(), c.control_file_after);
}

// Cases without faults need a real function here, as calling an empty std::function throws
// std::bad_function_call.
void NoFaults(FaultyFileSystem&) {}

// What is left in the control file shows how far the cycle came. In MenuMissingAfterTheEmulator
// msx.bat runs, "loader" is written, and only then is the menu not found, so "loader" stands. In
// ReadOnlyAfterTheEmulator msx.bat runs too, but writing "loader" fails, so "msx" stands. The
// empty file is repaired only at the start: left empty by a program later on, it ends the cycle
// with InputPastEndOfFile.
INSTANTIATE_TEST_SUITE_P(
    Table, CycleFailureTest,
    ::testing::Values(
        FailureCase{"ProgramDeletesTheControlFile",
                    "loader\r\n",
                    {"-delete"},
                    NoFaults,
                    {"loader.exe"},
                    ErrorText::FileNotFound,
                    std::nullopt},
        FailureCase{"ProgramLeavesItEmpty",
                    "loader\r\n",
                    {"-empty"},
                    NoFaults,
                    {"loader.exe"},
                    ErrorText::InputPastEndOfFile,
                    ""},
        FailureCase{"ProgramLeavesCtrlZ",
                    "loader\r\n",
                    {"-ctrlz"},
                    NoFaults,
                    {"loader.exe"},
                    ErrorText::InputPastEndOfFile,
                    "\x1A"},
        FailureCase{"CtrlZAtStartIsLeftAlone",
                    "\x1Aloader\r\n",
                    {},
                    NoFaults,
                    {},
                    ErrorText::InputPastEndOfFile,
                    "\x1Aloader\r\n"},
        FailureCase{"ProgramDeletesTheSystemDirectory",
                    "loader\r\n",
                    {"-nosystem"},
                    NoFaults,
                    {"loader.exe"},
                    ErrorText::PathNotFound,
                    std::nullopt},
        FailureCase{"ReadOnlyAfterTheEmulator",
                    "msx\r\n",
                    {"-keep"},
                    [](FaultyFileSystem& f) { f.FailWritesTo(kControlFilePath, EACCES); },
                    {"msx.bat"},
                    ErrorText::PathFileAccessError,
                    "msx\r\n"},
        FailureCase{"ReadOnlyAtTheFirstRunRepair",
                    "",
                    {},
                    [](FaultyFileSystem& f) { f.FailWritesTo(kControlFilePath, EACCES); },
                    {},
                    ErrorText::PathFileAccessError,
                    ""},
        FailureCase{"ReadOnlyAtExit",
                    "exit\r\n",
                    {},
                    [](FaultyFileSystem& f) { f.FailWritesTo(kControlFilePath, EACCES); },
                    {},
                    ErrorText::PathFileAccessError,
                    "exit\r\n"},
        FailureCase{"DiskFullAfterAnUpdate",
                    "update 2\r\n",
                    {"-keep"},
                    [](FaultyFileSystem& f) { f.FailWritesTo(kControlFilePath, ENOSPC); },
                    {"update.exe"},
                    ErrorText::DiskFull,
                    "update 2\r\n"},
        // A menu that is not there, with "loader" standing, would be
        // started again for ever: it is looked for before each start.
        FailureCase{
            "MissingMenu", "loader\r\n", {"-missing"}, NoFaults, {}, ErrorText::FileNotFound, "loader\r\n"},
        FailureCase{"MenuMissingAfterTheEmulator",
                    "msx\r\n",
                    {"-keep", "-missing"},
                    NoFaults,
                    {"msx.bat"},
                    ErrorText::FileNotFound,
                    "loader\r\n"},
        FailureCase{"MenuMissingAfterNoWord",
                    "LOADER\r\n",
                    {"-missing"},
                    NoFaults,
                    {},
                    ErrorText::FileNotFound,
                    "loader\r\n"},
        FailureCase{"MenuGoneAfterItRan",
                    "loader\r\n",
                    {{"update 3", kCouldNotRun}, "-missing"},
                    NoFaults,
                    {"loader.exe"},
                    ErrorText::FileNotFound,
                    "loader\r\n"},
        FailureCase{"MenuEndingAsNotFoundAfterLeavingItEmpty",
                    "loader\r\n",
                    {{"-empty", kCouldNotRun}},
                    NoFaults,
                    {"loader.exe"},
                    ErrorText::InputPastEndOfFile,
                    ""}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(Cycle, NoSystemDirectoryAtStart) {
  TempFrontEnd front_end;
  // No control file is put there first: std::filesystem::remove takes away a directory only when
  // it is empty. The first-run repair must then fail and not make the directory anew.
  std::filesystem::remove("system");
  ScriptedProgramRunner runner;
  EXPECT_EQ(RunCycle(PosixFileSystem(), runner), ErrorText::PathNotFound);
  EXPECT_EQ(runner.log(), Runs{});
  EXPECT_FALSE(TempFrontEnd::Exists("system"));
}

// A disk that fills while the word is written leaves the control file as it
// was: the old word is dropped only once the new one is written whole.
TEST(Cycle, DiskFullDuringTheWriteKeepsTheWord) {
  TempFrontEnd front_end;
  PutControlFile("exit\r\n");
  ScriptedProgramRunner runner;
  FaultyFileSystem counting(PosixFileSystem());
  // A first run without faults, only to learn from the log which operation is the write. Looking
  // it up keeps the test right when the number of operations before it changes.
  ASSERT_EQ(RunCycle(counting, runner), std::nullopt);
  std::uint64_t write_number = 0;
  for (std::size_t i = 0; i < counting.log().size(); ++i) {
    // Operations are numbered from 1 and the log from 0, hence the 1 added. The last write is
    // kept, and 0 means that none was seen.
    if (counting.log()[i].operation == FileOperation::Write) write_number = i + 1;
  }
  ASSERT_NE(write_number, 0u);

  // The first run ended by writing "loader", so the word is put back. From the same start the
  // second run makes the same operations up to the write that is to fail.
  PutControlFile("exit\r\n");
  FaultyFileSystem files(PosixFileSystem());
  files.FailAt(write_number, ENOSPC);
  EXPECT_EQ(RunCycle(files, runner), ErrorText::DiskFull);
  EXPECT_EQ(ControlFile(), "exit\r\n");
}

// A menu that is not there, as the shell would look for it, ends the
// launcher before it is started; one that is there runs, and runs again while
// it leaves "loader", whatever its status, the shell's own 126 and 127 too.
TEST(Cycle, OnlyAMenuThatIsNotThereEndsTheLauncher) {
  using std::filesystem::perms;
  // The plan given here serves the cases whose menu runs normally: msx.bat keeps the word, the
  // menu asks for an update, update.exe keeps the word, the menu exits. Where the menu is not
  // found, only its first entry is used.
  struct Case {
    const char* name;
    std::function<void()> break_menu;
    std::optional<ErrorText> text;
    Runs runs;
    std::vector<std::string> plan = {"-keep", "update 1", "-keep", "exit"};
  };
  const auto menu_ending_with = [](int status) {
    return [status] {
      // The stream is a temporary, closed at the end of this statement, so the script is whole on
      // disk before it is made executable and run.
      std::ofstream("loader.exe", std::ios::trunc) << testing::kStandInScript << "exit " << status << "\n";
      std::filesystem::permissions("loader.exe", perms::owner_all);
    };
  };
  const std::vector<Case> cases = {
      {"missing", [] { std::filesystem::remove("loader.exe"); }, ErrorText::FileNotFound, {"msx.bat"}},
      {"not executable",
       [] { testing::InstallStandIn("loader.exe", false); },
       ErrorText::FileNotFound,
       {"msx.bat"}},
      {"a folder",
       [] {
         // The file must go before a folder can take its name. Folders commonly carry execute
         // permission, so a search that looked at permission alone would take this one for a
         // program.
         std::filesystem::remove("loader.exe");
         std::filesystem::create_directory("loader.exe");
       },
       ErrorText::FileNotFound,
       {"msx.bat"}},
      {"ending 126, leaving loader",
       menu_ending_with(126),
       std::nullopt,
       {"msx.bat", "loader.exe", "loader.exe"},
       {"-keep", "-keep", "exit"}},
      {"ending 127, leaving loader",
       menu_ending_with(127),
       std::nullopt,
       {"msx.bat", "loader.exe", "loader.exe"},
       {"-keep", "-keep", "exit"}},
      {"ending 127, leaving another word",
       menu_ending_with(127),
       std::nullopt,
       {"msx.bat", "loader.exe", "update.exe", "loader.exe"}},
      // Not in the front-end directory, but in a folder of PATH.
      {"on PATH",
       [] {
         std::filesystem::create_directory("elsewhere");
         std::filesystem::rename("loader.exe", "elsewhere/loader.exe");
         // The old folders stay behind the new one, so the shell still finds the commands it
         // needs. The new one is given as an absolute path and so does not depend on the current
         // directory.
         const char* path = std::getenv("PATH");
         ::setenv(
             "PATH",
             ((std::filesystem::current_path() / "elsewhere").string() + ":" + (path ? path : "")).c_str(),
             1);
       },
       std::nullopt,
       {"msx.bat", "loader.exe", "update.exe", "loader.exe"}},
  };
  // Copied into a string, because the setenv calls below may invalidate what getenv returned. It
  // is put back after each case, so that one case's folder is not searched in the next.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  for (const Case& c : cases) {
    TempFrontEnd front_end;
    testing::InstallStandIns();
    c.break_menu();
    // Starting with "msx" makes the cycle itself write "loader" and go on to the menu, so the menu
    // is met in the second turn, after one program has run.
    PutControlFile("msx\r\n");
    testing::WritePlan(c.plan);
    EXPECT_EQ(RunCycleWithTheShell(PosixFileSystem()), c.text) << c.name;
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(RunLog(), c.runs) << c.name;
    // Holds for both outcomes: a menu that is not found leaves the "loader" written after msx.bat,
    // and a cycle ended by "exit" writes it anew.
    EXPECT_EQ(ControlFile(), "loader\r\n") << c.name;
  }
}

// While a program runs the launcher holds no file of the front-end open.
TEST(Cycle, StartedProgramsGetNoOpenFileOfTheLauncher) {
  TempFrontEnd front_end;
  testing::InstallStandIns();
  // Takes one cycle through the menu, the batch file and the updater, so that each of the programs
  // the cycle can start is started at least once.
  testing::WritePlan({"msx", "-keep", "update 1", "-keep", "exit"});
  EXPECT_EQ(RunCycleWithTheShell(PosixFileSystem()), std::nullopt);
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(RunLog(), (Runs{"loader.exe", "msx.bat", "loader.exe", "update.exe", "loader.exe"}));
}

// A runner that throws what it is given, for the ways out of RunLauncher.
class ThrowingRunner final : public ProgramRunner {
 public:
  // A fault used while "loader" stands must throw. If it returned, the word would stay and the
  // menu would be started without end, as RunLauncher is not under the operation limit of
  // RunCycle.
  explicit ThrowingRunner(std::function<void()> fault) : fault_(std::move(fault)) {}
  ProgramEnd RunAndWait(const std::string& command) override {
    // Noted before the fault is called, so the command is on record even when the fault throws.
    commands.push_back(command);
    fault_();
    return ProgramEnd::Ended;
  }
  // Lets the cycle get past its search for the menu, so that the failure comes from the start and
  // not from a missing file.
  bool Finds(const std::string&) override { return true; }
  Runs commands;

 private:
  std::function<void()> fault_;
};

// A Failure is reported with its own text, std::bad_alloc as "Out of memory" and another standard
// exception as "Illegal function call", whatever its message says.
TEST(RunLauncher, EveryWayOutEndsWithTheReport) {
  struct Case {
    std::function<void()> fault;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[] { Fail(ErrorText::OutOfMemory); }, "Out of memory"},
      {[] { Fail(ErrorText::IllegalFunctionCall); }, "Illegal function call"},
      {[] { throw std::bad_alloc(); }, "Out of memory"},
      {[] { throw std::runtime_error("anything"); }, "Illegal function call"},
  };
  for (const Case& c : cases) {
    // No control file is put here: the first-run repair writes "loader", which leads straight to
    // the runner, and the word still stands after the throw.
    TempFrontEnd front_end;
    ThrowingRunner runner(c.fault);
    RecordingSink sink;
    RunLauncher(PosixFileSystem(), runner, sink);
    EXPECT_EQ(runner.commands, Runs{"loader.exe"});
    // An ASSERT, as the lines after it index into the steps and must not run when there are fewer.
    ASSERT_EQ(sink.steps.size(), 9u);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix; the address that follows is left open.
    EXPECT_EQ(sink.steps[1].rfind(c.text + " in module LAUNCHER at address ", 0), 0u) << sink.steps[1];
    EXPECT_EQ(sink.steps[4], "Hit any key to return to system");
    EXPECT_EQ(ControlFile(), "loader\r\n");
  }
}

TEST(RunLauncher, NoReportWhenTheCycleEnds) {
  TempFrontEnd front_end;
  PutControlFile("exit\r\n");
  // With "exit" at the start no program may run, so any call at all is the failure.
  ThrowingRunner runner([] { ADD_FAILURE() << "started a program"; });
  RecordingSink sink;
  RunLauncher(PosixFileSystem(), runner, sink);
  EXPECT_TRUE(sink.steps.empty());
  EXPECT_EQ(ControlFile(), "loader\r\n");
}

// The directory's lock comes before any file: held by another launcher, or
// refused by the system, the cycle does not start and the report follows.
TEST(RunLauncher, LockComesFirstAndGuardsTheCycle) {
  {
    // The block ends this directory and the other launcher's lock before the second case sets up
    // its own.
    TempFrontEnd front_end;
    PutControlFile("msx\r\n");
    // Both launchers live in this one process, so the test needs a lock that is refused to a
    // second holder even within a process.
    const auto other_launcher = PosixFileSystem().TryLockDirectory(".");
    ASSERT_NE(other_launcher, nullptr);
    FaultyFileSystem files(PosixFileSystem());
    ThrowingRunner runner([] { ADD_FAILURE() << "started a program"; });
    RecordingSink sink;
    RunLauncher(files, runner, sink);
    ASSERT_EQ(sink.steps.size(), 9u);
    EXPECT_EQ(sink.steps[1].rfind("Path/File access error in module LAUNCHER at address ", 0), 0u)
        << sink.steps[1];
    // The refused lock is the only operation: not even the first-run check, which opens the
    // control file, has begun.
    ASSERT_EQ(files.log().size(), 1u);
    EXPECT_EQ(files.log()[0].operation, FileOperation::Lock);
    EXPECT_EQ(ControlFile(), "msx\r\n");
  }
  TempFrontEnd front_end;
  PutControlFile("msx\r\n");
  FaultyFileSystem files(PosixFileSystem());
  // The lock is the launcher's first file operation, so failing operation 1 makes the system
  // refuse it although nobody holds it. The report's text is the same as for a lock that is held.
  files.FailAt(1, EACCES);
  ThrowingRunner runner([] { ADD_FAILURE() << "started a program"; });
  RecordingSink sink;
  RunLauncher(files, runner, sink);
  ASSERT_EQ(sink.steps.size(), 9u);
  EXPECT_EQ(sink.steps[1].rfind("Path/File access error in module LAUNCHER at address ", 0), 0u)
      << sink.steps[1];
  // Still "msx": had the cycle started, it would have run msx.bat and then written "loader".
  EXPECT_EQ(ControlFile(), "msx\r\n");
}

}  // namespace
}  // namespace bramble
