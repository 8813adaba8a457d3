// The built launcher program itself, started as a user would start it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <regex>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/file_system.h"
#include "common/testing/temp_front_end.h"
#include "launcher/testing/stand_in_programs.h"

extern char** environ;

namespace bramble {
namespace {

using testing::RunLog;
using testing::TempFrontEnd;

struct Outcome {
  int exit_code = -1;
  std::string screen;
  std::string errors;
};

// Starts the launcher in the current directory with no keyboard (standard
// input at its end) and its screen output caught in a file (standard error
// in "errors.out").
Outcome StartLauncher() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "screen.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "errors.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = BRAMBLE_LAUNCHER_PROGRAM;
  char* arguments[] = {program.data(), nullptr};
  pid_t child = -1;
  Outcome outcome;
  if (::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ) != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return outcome;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  outcome.screen = TempFrontEnd::ReadBytes("screen.out");
  outcome.errors = TempFrontEnd::ReadBytes("errors.out");
  return outcome;
}

TEST(LauncherProgram, RunsTheCycleAndWritesNothing) {
  TempFrontEnd front_end;
  testing::InstallStandIns();
  testing::WritePlan({"msx", "-keep", "update 2", "update 2", "exit"});
  const Outcome outcome = StartLauncher();
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.screen, "");
  EXPECT_EQ(RunLog(),
            (std::vector<std::string>{"loader.exe", "msx.bat", "loader.exe", "update.exe", "loader.exe"}));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "loader\r\n");
}

TEST(LauncherProgram, FailureEndsWithTheReportAndExitCodeZero) {
  struct Case {
    const char* name;
    void (*prepare)();
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no menu", [] {}, "File not found"},
      {"no system directory", [] { std::filesystem::remove("system"); }, "Path not found"},
      {"empty after the menu",
       [] {
         testing::InstallStandIns();
         testing::WritePlan({"-empty"});
       },
       "Input past end of file"},
  };
  for (const Case& c : cases) {
    TempFrontEnd front_end;
    c.prepare();
    const Outcome outcome = StartLauncher();
    EXPECT_EQ(outcome.exit_code, 0) << c.name;
    const std::regex report(
        "\n" + std::string(c.message) +
        " in module LAUNCHER at address [0-9A-F]{4}:[0-9A-F]{4}\n\nHit any key to return to system\n");
    EXPECT_TRUE(std::regex_match(outcome.screen, report)) << c.name << ": " << outcome.screen;
  }
}

// While one launcher runs in the directory (its lock held), a second one
// gives the standard failure report and ends with exit code 0, without a
// program started or a file touched.
TEST(LauncherProgram, SecondLauncherInTheDirectoryEndsWithTheReport) {
  TempFrontEnd front_end;
  testing::InstallStandIns();
  testing::WritePlan({"-keep", "exit"});
  TempFrontEnd::WriteBytes(kControlFilePath, "msx\r\n");
  {
    const auto first = PosixFileSystem().TryLockDirectory(".");
    ASSERT_NE(first, nullptr);
    const Outcome second = StartLauncher();
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_TRUE(std::regex_match(
        second.screen, std::regex("\nPath/File access error in module LAUNCHER at address [^\n]+\n\n"
                                  "Hit any key to return to system\n")))
        << second.screen;
    EXPECT_EQ(second.errors, "");
    EXPECT_EQ(RunLog(), std::vector<std::string>{});
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "msx\r\n");
  }
  // Once the first has ended, a launcher runs as ever.
  const Outcome later = StartLauncher();
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_EQ(RunLog(), (std::vector<std::string>{"msx.bat", "loader.exe"}));
}

}  // namespace
}  // namespace bramble
