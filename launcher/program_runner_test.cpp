#include "launcher/program_runner.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/failure.h"
#include "common/termination_signals.h"
#include "common/testing/pseudo_terminal.h"
#include "common/testing/temp_front_end.h"
#include "launcher/testing/stand_in_programs.h"

namespace bramble {

// Found by the test framework beside the type it prints.
void PrintTo(ProgramEnd end, std::ostream* out) {
  switch (end) {
    case ProgramEnd::Ended:
      *out << "Ended";
      return;
    case ProgramEnd::CouldNotRun:
      *out << "CouldNotRun";
      return;
    case ProgramEnd::Killed:
      *out << "Killed";
      return;
  }
}

namespace {

using testing::RunLog;
using testing::TempFrontEnd;

}  // namespace

// The spawn call that the C library is made to refuse (below), and with what.
const char* refused_spawn_call = nullptr;
int spawn_refusal = 0;

namespace {

void WriteScript(const std::filesystem::path& path, const std::string& body) {
  {
    std::ofstream out(path, std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

std::optional<ErrorText> RunCommand(const std::string& command) {
  PosixProgramRunner runner;
  try {
    runner.RunAndWait(command);
  } catch (const Failure& failure) {
    return failure.text();
  }
  return std::nullopt;
}

// Puts a variable back as it was when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;
  std::string value() const { return value_.value_or(""); }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(PosixProgramRunner, FrontEndDirectoryIsSearchedBeforePath) {
  TempFrontEnd front_end;
  SavedVariable path("PATH");
  std::filesystem::create_directory("elsewhere");
  WriteScript("elsewhere/loader.exe", "echo elsewhere-loader >> run.log");
  WriteScript("elsewhere/helper", "echo elsewhere-helper >> run.log");
  WriteScript("loader.exe", "echo front-end-loader >> run.log");
  const std::string inherited = (front_end.path() / "elsewhere").string() + ":" + path.value();
  ::setenv("PATH", inherited.c_str(), 1);

  EXPECT_EQ(RunCommand("loader.exe"), std::nullopt);
  EXPECT_EQ(RunCommand("helper"), std::nullopt);  // the inherited PATH still counts
  EXPECT_EQ(RunLog(), (std::vector<std::string>{"front-end-loader", "elsewhere-helper"}));

  EXPECT_EQ(RunCommand("printf '%s' \"$PATH\" > child-path"), std::nullopt);
  EXPECT_EQ(TempFrontEnd::ReadBytes("child-path"),
            std::filesystem::current_path().string() + ":" + inherited);
  EXPECT_EQ(std::getenv("PATH"), inherited) << "the launcher's own PATH must stay as it was";
}

TEST(PosixProgramRunner, CommandTextGoesToTheShellUnchanged) {
  TempFrontEnd front_end;
  EXPECT_EQ(RunCommand("printf '%s|' a 'b c' > out; printf 'x' >> out"), std::nullopt);
  EXPECT_EQ(TempFrontEnd::ReadBytes("out"), "a|b c|x");
}

TEST(PosixProgramRunner, CommandOfAtMost124Characters) {
  TempFrontEnd front_end;
  std::string longest = "echo ran > longest";
  longest.resize(124, ' ');
  EXPECT_EQ(RunCommand(longest), std::nullopt);
  EXPECT_TRUE(TempFrontEnd::Exists("longest"));
  std::string too_long = "echo ran > too-long";
  too_long.resize(125, ' ');
  EXPECT_EQ(RunCommand(too_long), ErrorText::IllegalFunctionCall);
  EXPECT_FALSE(TempFrontEnd::Exists("too-long"));
}

// How the program ended, as the shell tells it; the runner fails for none.
TEST(PosixProgramRunner, TellsHowTheProgramEnded) {
  TempFrontEnd front_end;
  const auto end_of = [](const std::string& command) {
    PosixProgramRunner runner;
    return runner.RunAndWait(command);
  };
  WriteScript("ends-3", "exit 3");
  WriteScript("ends-126", "exit 126");  // the shell's answer for a program it cannot run
  WriteScript("killed", "kill -TERM $$");
  testing::InstallStandIn("not-executable", false);
  TempFrontEnd::WriteBytes("not-a-program",
                           "\x7f"
                           "ELF\x02\x01\x01 not a program");
  std::filesystem::permissions("not-a-program", std::filesystem::perms::owner_all);
  const struct {
    const char* command;
    ProgramEnd end;
  } cases[] = {
      {"exit 0", ProgramEnd::Ended},
      {"ends-3", ProgramEnd::Ended},
      {"msx.bat", ProgramEnd::CouldNotRun},
      {"update.exe", ProgramEnd::CouldNotRun},
      {"loader.exe", ProgramEnd::CouldNotRun},
      {"exit 127", ProgramEnd::CouldNotRun},  // the shell cannot tell
      {"ends-126", ProgramEnd::CouldNotRun},
      // Some shells answer 127 for a program without execute permission, some 126.
      {"not-executable", ProgramEnd::CouldNotRun},
      {"not-a-program", ProgramEnd::CouldNotRun},
      {"killed", ProgramEnd::Killed},
      {"kill -KILL $$", ProgramEnd::Killed},
      {"exit 130", ProgramEnd::Killed},  // what the shell answers for a program SIGINT ended
  };
  for (const auto& c : cases) {
    EXPECT_EQ(end_of(c.command), c.end) << c.command;
  }
}

// Puts a signal's disposition back when the test ends.
class SavedDisposition {
 public:
  SavedDisposition(int signal_number, void (*handler)(int)) : signal_number_(signal_number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number_, &action, &saved_);
  }
  ~SavedDisposition() { ::sigaction(signal_number_, &saved_, nullptr); }
  SavedDisposition(const SavedDisposition&) = delete;
  SavedDisposition& operator=(const SavedDisposition&) = delete;

 private:
  int signal_number_;
  struct sigaction saved_ {};
};

void (*HandlerOf(int signal_number))(int) {
  struct sigaction action {};
  ::sigaction(signal_number, nullptr, &action);
  return action.sa_handler;
}

// Sent to the waiting launcher (this test), the keyboard's signals, the
// core-dump ones and the two the launcher ignores for itself are passed on to
// the program's group, and the launcher ends by them once the group is gone.
// The program itself gets the default action back.
TEST(PosixProgramRunner, EverySignalThatEndsTheLauncherIsPassedOn) {
  TempFrontEnd front_end;
  struct Case {
    const char* name;
    int number;
  };
  for (const Case c : {Case{"INT", SIGINT}, Case{"QUIT", SIGQUIT}, Case{"ABRT", SIGABRT},
                       Case{"SEGV", SIGSEGV}, Case{"XCPU", SIGXCPU}, Case{"PIPE", SIGPIPE}}) {
    SCOPED_TRACE(c.name);
    const SavedDisposition interrupt(SIGINT, SIG_DFL);
    const SavedDisposition quit(SIGQUIT, SIG_DFL);
    const SavedDisposition pipe(SIGPIPE, SIG_IGN);
    // What stood before the run stands after it (a sanitizer's own SEGV
    // handler included).
    const auto before = HandlerOf(c.number);
    PosixProgramRunner runner;
    int ended_by = 0;
    try {
      runner.RunAndWait(std::string("ulimit -c 0; kill -") + c.name +
                        " $PPID; sleep 5; echo survived >> run.log");
    } catch (const TerminationRequested& termination) {
      ended_by = termination.signal_number();
    }
    EXPECT_EQ(ended_by, c.number);
    EXPECT_EQ(HandlerOf(c.number), before);
    EXPECT_EQ(PendingTermination(), 0);
    // The program itself gets the default action back and ends.
    EXPECT_EQ(RunCommand(std::string("ulimit -c 0; kill -") + c.name + " $$; echo survived >> run.log"),
              std::nullopt);
  }
  EXPECT_EQ(RunLog(), std::vector<std::string>{});
}

TEST(PosixProgramRunner, SignalIgnoredAtStartStaysIgnoredForTheProgram) {
  TempFrontEnd front_end;
  const SavedDisposition interrupt(SIGINT, SIG_IGN);
  EXPECT_EQ(RunCommand("kill -INT $$; echo survived >> run.log"), std::nullopt);
  EXPECT_EQ(RunLog(), std::vector<std::string>{"survived"});
  EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
}

// A program that leaves the terminal raw must not leave it so for the next.
TEST(PosixProgramRunner, TerminalModesArePutBack) {
  TempFrontEnd front_end;
  const testing::PseudoTerminal pty;
  if (!pty.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  const int terminal = pty.terminal;
  const std::string& terminal_name = pty.name;
  struct termios before {};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);

  PosixProgramRunner runner(terminal);
  EXPECT_EQ(runner.RunAndWait("stty raw -echo < " + terminal_name), ProgramEnd::Ended);
  struct termios after {};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  // The program did change it: without the runner's care it stays raw.
  ASSERT_EQ(std::system(("stty raw -echo < " + terminal_name).c_str()), 0);
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag & ICANON, 0u);
}

// Any call that sets up the start refused by the system fails the start with
// the standard failure report's text ("Out of memory" for a lack of memory),
// and nothing runs.
TEST(PosixProgramRunner, RefusedSpawnSetUpFailsTheStart) {
  TempFrontEnd front_end;
  for (const char* call :
       {"posix_spawnattr_init", "posix_spawnattr_setsigdefault", "posix_spawnattr_setsigmask",
        "posix_spawnattr_setpgroup", "posix_spawnattr_setflags", "posix_spawn_file_actions_init"}) {
    for (const int error : {EINVAL, ENOMEM}) {
      SCOPED_TRACE(std::string(call) + ": " + std::strerror(error));
      refused_spawn_call = call;
      spawn_refusal = error;
      const std::optional<ErrorText> failure = RunCommand("echo ran >> run.log");
      refused_spawn_call = nullptr;
      EXPECT_EQ(failure, error == ENOMEM ? ErrorText::OutOfMemory : ErrorText::IllegalFunctionCall);
    }
  }
  EXPECT_EQ(RunLog(), std::vector<std::string>{});
  EXPECT_EQ(RunCommand("echo ran >> run.log"), std::nullopt) << "a start with nothing refused";
  EXPECT_EQ(RunLog(), std::vector<std::string>{"ran"});
}

}  // namespace
}  // namespace bramble

// The spawn calls the runner makes, each the C library's own unless it is the
// one the test refuses.
namespace {

template <typename... Arguments>
int PassOrRefuse(const char* name, Arguments... arguments) {
  if (bramble::refused_spawn_call != nullptr && std::strcmp(bramble::refused_spawn_call, name) == 0) {
    return bramble::spawn_refusal;
  }
  using Call = int (*)(Arguments...);
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name))(arguments...);
}

}  // namespace

extern "C" {
int posix_spawnattr_init(posix_spawnattr_t* attributes) noexcept {
  return PassOrRefuse("posix_spawnattr_init", attributes);
}
int posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* set) noexcept {
  return PassOrRefuse("posix_spawnattr_setsigdefault", attributes, set);
}
int posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* set) noexcept {
  return PassOrRefuse("posix_spawnattr_setsigmask", attributes, set);
}
int posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group) noexcept {
  return PassOrRefuse("posix_spawnattr_setpgroup", attributes, group);
}
int posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) noexcept {
  return PassOrRefuse("posix_spawnattr_setflags", attributes, flags);
}
int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) noexcept {
  return PassOrRefuse("posix_spawn_file_actions_init", actions);
}
}
