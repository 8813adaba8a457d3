// The built programs, each on a pseudo-terminal of its own as a user runs
// them, ended by every signal whose default ends a process while they hold
// the terminal in raw mode: the terminal's modes come back as they were, a
// full-screen program leaves its screen modes, and each ends by the signal
// (the launcher's key wait takes a signal that only ends a program as a key).
// The launcher passes SIGTERM and SIGHUP on to the program it runs, and no
// process of that program is left on the terminal; a hangup that reaches
// only the program ends the launcher too; a stopped program does not hold
// the launcher for ever.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/pseudo_terminal.h"
#include "common/testing/temp_front_end.h"

extern char** environ;

// The address sanitizer's own handlers report SIGSEGV, SIGBUS and SIGFPE.
#if defined(__SANITIZE_ADDRESS__)
#define BRAMBLE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRAMBLE_SANITIZED 1
#endif
#endif

namespace bramble {
namespace {

using testing::PseudoTerminal;
using testing::TempFrontEnd;

struct FatalSignal {
  std::string name;
  int number;
  bool dumps_core;
};

std::vector<FatalSignal> FatalSignals() {
  std::vector<FatalSignal> signals = {
      {"HUP", SIGHUP, false},
      {"INT", SIGINT, false},
      {"ALRM", SIGALRM, false},
      {"TERM", SIGTERM, false},
      {"USR1", SIGUSR1, false},
      {"USR2", SIGUSR2, false},
      {"VTALRM", SIGVTALRM, false},
      {"PROF", SIGPROF, false},
      {"IO", SIGIO, false},
      {"PWR", SIGPWR, false},
      {"STKFLT", SIGSTKFLT, false},
      {"RTMIN", SIGRTMIN, false},
      {"RTMIN+1", SIGRTMIN + 1, false},
      {"RTMAX", SIGRTMAX, false},
      {"QUIT", SIGQUIT, true},
      {"ILL", SIGILL, true},
      {"TRAP", SIGTRAP, true},
      {"ABRT", SIGABRT, true},
      {"XCPU", SIGXCPU, true},
      {"SYS", SIGSYS, true},
#ifndef BRAMBLE_SANITIZED
      {"BUS", SIGBUS, true},
      {"FPE", SIGFPE, true},
      {"SEGV", SIGSEGV, true},
#endif
  };
  return signals;
}

// ncurses' ways into and out of the alternate screen on the terminal type
// used here.
constexpr std::string_view kEnterAlternateScreen = "\033[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\033[?1049l";

// One program started on its own pseudo-terminal as the leader of a new
// session, so that the terminal is its controlling terminal.
class OnTerminal {
 public:
  explicit OnTerminal(const std::string& program, const std::vector<std::string>& arguments = {}) {
    if (!pty_.ready()) return;
    // Only the program's own descriptors reach it: with the master side
    // open in it, the terminal could never hang up.
    ::fcntl(pty_.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty_.terminal, F_SETFD, FD_CLOEXEC);
    pty_.SetSize(25, 80);
    ::tcgetattr(pty_.master, &before_);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, pty_.name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).starts_with("TERM=")) continue;
      environment.emplace_back(*entry);
    }
    environment.emplace_back("TERM=xterm-256color");
    std::vector<char*> pointers;
    for (std::string& variable : environment) pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> word_pointers;
    for (std::string& word : words) word_pointers.push_back(word.data());
    word_pointers.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, &attributes, word_pointers.data(), pointers.data()) !=
        0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~OnTerminal() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int master() const { return pty_.master; }
  const std::string& shown() const { return shown_; }

  // Reads what the program writes until `done` holds, for at most 10 s.
  bool ReadUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Read(10);
    }
    return true;
  }
  void Read(int milliseconds) {
    pollfd ready{pty_.master, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) return;
    char bytes[65536];
    const ssize_t count = ::read(pty_.master, bytes, sizeof bytes);
    if (count > 0) shown_.append(bytes, static_cast<std::size_t>(count));
  }

  // The terminal emulator goes away: the terminal hangs up.
  void HangUp() {
    ::close(pty_.master);
    pty_.master = -1;
  }

  bool Raw() const {
    struct termios now {};
    return ::tcgetattr(pty_.master, &now) == 0 && (now.c_lflag & ICANON) == 0;
  }

  // Waits for the program to end (reading its screen meanwhile); its status.
  std::optional<int> End() {
    int status = 0;
    const bool ended = ReadUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return std::nullopt;
    ended_ = true;
    // What is still on its way, however many reads it takes.
    for (std::size_t had = shown_.size() + 1; had != shown_.size();) {
      had = shown_.size();
      Read(20);
    }
    return status;
  }

  // The terminal's modes now, beside those before the program.
  void ExpectModesAsBefore() const {
    struct termios now {};
    ASSERT_EQ(::tcgetattr(pty_.master, &now), 0);
    EXPECT_EQ(now.c_lflag, before_.c_lflag) << "local modes (echo, line editing, signals)";
    EXPECT_EQ(now.c_iflag, before_.c_iflag) << "input modes";
    EXPECT_EQ(now.c_oflag, before_.c_oflag) << "output modes";
    EXPECT_NE(now.c_lflag & ICANON, 0u);
    EXPECT_NE(now.c_lflag & ECHO, 0u);
  }

 private:
  PseudoTerminal pty_;
  struct termios before_ {};
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string shown_;
};

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("ended by ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// No core files from the signals that dump one.
class SignalsOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core_limit_), 0);
    struct rlimit none = core_limit_;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &none), 0);
  }
  void TearDown() override { ::setrlimit(RLIMIT_CORE, &core_limit_); }

 private:
  struct rlimit core_limit_ {};
};

// The programs that hold the terminal raw, each as it is started.
struct ProgramOnTerminal {
  const char* name;
  const char* program;
  void (*prepare)();  // in the fresh front-end directory
  bool full_screen;
  // The launcher's report waits for a key: a signal that only ends a
  // program is taken as one, and the launcher ends normally.
  bool key_wait_takes_termination;
};

constexpr ProgramOnTerminal kPrograms[] = {
    // No control file: the refusal, and its key wait.
    {"UpdateUtility", BRAMBLE_UPDATE_PROGRAM, [] {}, true, false},
    // No database: an empty list.
    {"Menu", BRAMBLE_MENU_PROGRAM, [] {}, true, false},
    // No system folder: the failure report, and its key wait.
    {"LauncherAtItsReport", BRAMBLE_LAUNCHER_PROGRAM, [] { std::filesystem::remove("system"); }, false, true},
};

struct TerminalCase {
  const ProgramOnTerminal* program;
  FatalSignal signal;
};

std::vector<TerminalCase> TerminalCases() {
  std::vector<TerminalCase> cases;
  for (const ProgramOnTerminal& program : kPrograms) {
    for (const FatalSignal& signal : FatalSignals()) cases.push_back({&program, signal});
  }
  return cases;
}

void PrintTo(const TerminalCase& terminal_case, std::ostream* out) {
  *out << terminal_case.program->name << " SIG" << terminal_case.signal.name;
}

std::string TerminalCaseName(const ::testing::TestParamInfo<TerminalCase>& info) {
  std::string name = std::string(info.param.program->name) + "_" + info.param.signal.name;
  std::replace(name.begin(), name.end(), '+', '_');
  return name;
}

class ProgramEndedBySignal : public SignalsOnTerminal, public ::testing::WithParamInterface<TerminalCase> {};

// The program, started in a fresh front-end directory, gets the signal once
// it holds the terminal raw: the terminal's modes and screen come back, and
// it ends by the signal (or, at the launcher's key wait, normally).
TEST_P(ProgramEndedBySignal, GivesTheTerminalBack) {
  const ProgramOnTerminal& program = *GetParam().program;
  const FatalSignal& signal = GetParam().signal;
  TempFrontEnd front_end;
  program.prepare();
  OnTerminal run(program.program);
  ASSERT_TRUE(run.started()) << "cannot start " << program.program;
  ASSERT_TRUE(run.ReadUntil([&] { return run.Raw(); })) << "the program never took the terminal:\n"
                                                        << run.shown();
  // A full-screen program has taken the screen, too: on a loaded machine it
  // may still be on its way there when the terminal is raw.
  if (program.full_screen) {
    ASSERT_TRUE(run.ReadUntil([&] { return run.shown().find(kEnterAlternateScreen) != std::string::npos; }))
        << "the program never took the screen:\n"
        << run.shown();
  }
  run.Read(50);
  const std::size_t before_signal = run.shown().size();
  ASSERT_EQ(::kill(run.pid(), signal.number), 0);
  const std::optional<int> status = run.End();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  if (program.key_wait_takes_termination && !signal.dumps_core) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status);
  } else {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal.number)
        << Describe(*status) << ", after:\n"
        << run.shown().substr(before_signal);
  }
  run.ExpectModesAsBefore();
  if (program.full_screen) {
    EXPECT_NE(run.shown().find(kLeaveAlternateScreen, before_signal), std::string::npos)
        << "the alternate screen was not left";
  }
}

INSTANTIATE_TEST_SUITE_P(EverySignal, ProgramEndedBySignal, ::testing::ValuesIn(TerminalCases()),
                         TerminalCaseName);

// SIGTERM or SIGHUP to the launcher while the menu runs: the menu gets it,
// gives the terminal back and ends, and so does the launcher; nothing of the
// menu's process group is left.
class TerminationPassedOn : public SignalsOnTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationPassedOn, LauncherPassesItOnToTheProgram) {
  const int signal_number = GetParam();
  TempFrontEnd front_end;
  std::filesystem::copy_file(BRAMBLE_MENU_PROGRAM, "loader.exe");
  TempFrontEnd::WriteBytes("system/loader.ini", "loader\r\n");
  OnTerminal run(BRAMBLE_LAUNCHER_PROGRAM);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ReadUntil([&] { return run.Raw(); })) << "the menu never took the terminal:\n"
                                                        << run.shown();
  run.Read(50);
  // The menu runs in a process group of its own, in the terminal's
  // foreground.
  const pid_t menu_group = ::tcgetpgrp(run.master());
  ASSERT_GT(menu_group, 0);
  EXPECT_NE(menu_group, run.pid()) << "the menu runs in the launcher's own process group";
  const std::size_t before_signal = run.shown().size();
  ASSERT_EQ(::kill(run.pid(), signal_number), 0);
  const std::optional<int> status = run.End();
  ASSERT_TRUE(status.has_value()) << "the launcher did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number) << Describe(*status);
  EXPECT_TRUE(::kill(-menu_group, 0) != 0 && errno == ESRCH) << "a process of the menu is left";
  run.ExpectModesAsBefore();
  EXPECT_NE(run.shown().find(kLeaveAlternateScreen, before_signal), std::string::npos)
      << "the menu did not leave the alternate screen";
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/loader.ini"), "loader\r\n");
}

std::string TerminationName(const ::testing::TestParamInfo<int>& param) {
  return param.param == SIGTERM ? "TERM" : "HUP";
}

INSTANTIATE_TEST_SUITE_P(EachTermination, TerminationPassedOn, ::testing::Values(SIGTERM, SIGHUP),
                         TerminationName);

// The first child of process `parent` found, or -1.
pid_t ChildOf(pid_t parent) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after_name = line.rfind(')');
    if (after_name == std::string::npos) continue;
    char state = 0;
    long parent_of = 0;
    if (std::sscanf(line.c_str() + after_name + 1, " %c %ld", &state, &parent_of) == 2 &&
        parent_of == parent) {
      found = static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  ::closedir(processes);
  return found;
}

// The terminal hangs up while the menu runs, under a shell that leads the
// session: the hangup reaches the shell and the menu's process group, not
// the launcher. The launcher ends by SIGHUP as the menu did, without
// starting it again on a terminal that is gone.
TEST_F(SignalsOnTerminal, HangupWhileTheMenuRunsEndsTheLauncher) {
  TempFrontEnd front_end;
  std::filesystem::copy_file(BRAMBLE_MENU_PROGRAM, "menu.bin");
  TempFrontEnd::WriteBytes("loader.exe", "#!/bin/sh\necho start >>menu.log\nexec ./menu.bin\n");
  std::filesystem::permissions("loader.exe", std::filesystem::perms::owner_all);
  TempFrontEnd::WriteBytes("system/loader.ini", "loader\r\n");
  // The shell outlives the hangup (its handler runs once the launcher has
  // ended) and notes how the launcher ended: 128 + the signal's number.
  // Without the handler the shell, ended by the hangup, could still reap the
  // launcher first on a loaded machine, and its status would be lost.
  OnTerminal run("/bin/sh",
                 {"-c", "trap 'echo hangup' HUP; " + std::string(BRAMBLE_LAUNCHER_PROGRAM) +
                            "; echo $? >launcher.status.tmp && mv launcher.status.tmp launcher.status"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ReadUntil([&] { return run.Raw(); })) << "the menu never took the terminal:\n"
                                                        << run.shown();
  run.Read(50);
  const pid_t launcher = ChildOf(run.pid());
  ASSERT_GT(launcher, 0);
  const pid_t menu_group = ::tcgetpgrp(run.master());
  run.HangUp();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool ended = false;
  while (!(ended = std::filesystem::exists("launcher.status")) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) ::kill(launcher, SIGKILL);
  ::kill(-menu_group, SIGKILL);
  ASSERT_TRUE(ended) << "the launcher goes on after the hangup";
  EXPECT_EQ(TempFrontEnd::ReadBytes("launcher.status"), std::to_string(128 + SIGHUP) + "\n")
      << "the launcher did not end by SIGHUP";
  EXPECT_EQ(TempFrontEnd::ReadBytes("menu.log"), "start\n") << "the menu was started again";
}

// A program that stops (Ctrl-Z: SIGTSTP to its process group) stops the
// launcher with it; with no shell to take over (the launcher leads its own session here, so nothing can
// stop it), the launcher lets the program go on at once, and the cycle goes
// on instead of waiting for ever.
TEST_F(SignalsOnTerminal, StoppedProgramGoesOnWithTheLauncher) {
  TempFrontEnd front_end;
  TempFrontEnd::WriteBytes(
      "loader.exe",
      "#!/bin/sh\nkill -TSTP 0\necho went on >run.log\nprintf 'exit\\r\\n' >system/loader.ini\n");
  std::filesystem::permissions("loader.exe", std::filesystem::perms::owner_all);
  TempFrontEnd::WriteBytes("system/loader.ini", "loader\r\n");
  OnTerminal run(BRAMBLE_LAUNCHER_PROGRAM);
  ASSERT_TRUE(run.started());
  const std::optional<int> status = run.End();
  ASSERT_TRUE(status.has_value()) << "the launcher waits for a stopped program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status);
  EXPECT_EQ(TempFrontEnd::ReadBytes("run.log"), "went on\n");
  run.ExpectModesAsBefore();
}

}  // namespace
}  // namespace bramble

namespace bramble {
namespace {

// Whether process `pid` is there and not a zombie waiting to be reaped.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && line.size() > after_name + 2 && line[after_name + 2] != 'Z';
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t after_name = line.rfind(')');
  char state = 0;
  long parent = 0;
  if (after_name == std::string::npos ||
      std::sscanf(line.c_str() + after_name + 1, " %c %ld", &state, &parent) != 2) {
    return -1;
  }
  return static_cast<pid_t>(parent);
}

// The screen modes a program that a signal ended may leave set: none is set
// after the output's last reset of it.
void ExpectScreenModesLeft(const std::string& shown) {
  for (const auto& [set, reset] :
       {std::pair<std::string_view, std::string_view>{"\033[?1049h", "\033[?1049l"},
        std::pair<std::string_view, std::string_view>{"\033[?25l", "\033[?25h"}}) {
    const std::size_t last_set = shown.rfind(set);
    if (last_set == std::string::npos) continue;
    const std::size_t last_reset = shown.rfind(reset);
    EXPECT_TRUE(last_reset != std::string::npos && last_reset > last_set) << "left set: " << set.substr(1);
  }
}

// A game in progress: msx.bat (its parts beside it) in the front end with a
// game to play, a stand-in openMSX first on PATH that notes its process and
// sleeps, and a menu stand-in that ends the cycle.
class GameInProgress {
 public:
  GameInProgress() : saved_path_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
    std::filesystem::copy_file(BRAMBLE_MSX_BAT, "msx.bat");
    std::filesystem::permissions("msx.bat", std::filesystem::perms::owner_all);
    std::istringstream parts(BRAMBLE_MSX_BAT_PARTS);
    for (std::string part; parts >> part;) {
      std::filesystem::copy_file(std::filesystem::path(BRAMBLE_MSX_BAT).parent_path() / part, part);
    }
    std::filesystem::copy_file(BRAMBLE_MACHINE_TABLE, "machines.tsv");
    std::filesystem::create_directory("roms");
    std::filesystem::create_directory("bin");
    TempFrontEnd::WriteBytes("roms/k.rom", "rom");
    TempFrontEnd::WriteBytes("system/game.key", "0123\nKnightmare\nroms/k.rom\n");
    const std::string here = std::filesystem::current_path().string();
    TempFrontEnd::WriteBytes("bin/openmsx", "#!/bin/sh\necho $$ >'" + here + "/openmsx.new'\nmv '" + here +
                                                "/openmsx.new' '" + here + "/openmsx.pid'\nexec sleep 600\n");
    std::filesystem::permissions("bin/openmsx", std::filesystem::perms::owner_all);
    TempFrontEnd::WriteBytes("loader.exe", "#!/bin/sh\nprintf 'exit\\r\\n' >system/loader.ini\n");
    std::filesystem::permissions("loader.exe", std::filesystem::perms::owner_all);
    TempFrontEnd::WriteBytes("system/loader.ini", "msx\r\n");
    ::setenv("PATH", (here + "/bin:" + saved_path_).c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~GameInProgress() { ::setenv("PATH", saved_path_.c_str(), 1); }
  GameInProgress(const GameInProgress&) = delete;
  GameInProgress& operator=(const GameInProgress&) = delete;

  // The stand-in openMSX's process, once it runs and the Playing screen shows.
  pid_t WaitForEmulator(OnTerminal& run) const {
    pid_t pid = -1;
    const bool running = run.ReadUntil([&] {
      if (run.shown().find("press Ctrl-C here.") == std::string::npos) return false;
      std::ifstream file("openmsx.pid");
      return static_cast<bool>(file >> pid) && Alive(pid);
    });
    return running ? pid : -1;
  }

 private:
  std::string saved_path_;
};

// Every signal whose default action ends a process: the standard ones and
// every real-time one.
std::vector<FatalSignal> GameSignals() {
  std::vector<FatalSignal> signals;
  for (const FatalSignal& signal : FatalSignals()) {
    if (signal.number < SIGRTMIN) signals.push_back(signal);
  }
  signals.push_back({"PIPE", SIGPIPE, false});
  signals.push_back({"XFSZ", SIGXFSZ, true});
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    signals.push_back({"RTMIN_" + std::to_string(number - SIGRTMIN), number, false});
  }
  return signals;
}

// Every signal that ends the launcher or msx.bat during a game: sent to the
// launcher, to msx.bat under the launcher (SIGKILL too) and to msx.bat alone.
// Afterwards no emulator, msx.bat or menu is left, the terminal's modes are as
// before and no screen mode is left set, and what msx.bat made for the game
// is gone (its log kept), except after a SIGKILL, which leaves its temporary
// log for the next game to remove. One test a signal and target, so that
// they run side by side.
enum Target { Launcher, BatchFileUnderTheLauncher, BatchFileAlone };

struct GameCase {
  Target target;
  FatalSignal signal;
};

std::vector<GameCase> GameCases() {
  std::vector<GameCase> cases;
  for (const Target target : {Launcher, BatchFileUnderTheLauncher, BatchFileAlone}) {
    std::vector<FatalSignal> signals = GameSignals();
    if (target == BatchFileUnderTheLauncher) signals.push_back({"KILL", SIGKILL, false});
    for (const FatalSignal& signal : signals) cases.push_back({target, signal});
  }
  return cases;
}

void PrintTo(const GameCase& game_case, std::ostream* out) { *out << "SIG" << game_case.signal.name; }

std::string GameCaseName(const ::testing::TestParamInfo<GameCase>& info) {
  const char* target = info.param.target == Launcher         ? "Launcher"
                       : info.param.target == BatchFileAlone ? "MsxBatAlone"
                                                             : "MsxBatUnderTheLauncher";
  return std::string(target) + "_" + info.param.signal.name;
}

class GameEndedBySignal : public SignalsOnTerminal, public ::testing::WithParamInterface<GameCase> {};

TEST_P(GameEndedBySignal, NoProgramOutlivesIt) {
  const Target target = GetParam().target;
  const FatalSignal& signal = GetParam().signal;
  TempFrontEnd front_end;
  const GameInProgress game;
  std::optional<OnTerminal> launcher_run;
  std::optional<OnTerminal> batch_run;
  if (target == BatchFileAlone) {
    batch_run.emplace("/bin/sh", std::vector<std::string>{"./msx.bat"});
  } else {
    launcher_run.emplace(BRAMBLE_LAUNCHER_PROGRAM);
  }
  OnTerminal& run = target == BatchFileAlone ? *batch_run : *launcher_run;
  ASSERT_TRUE(run.started());
  const pid_t emulator = game.WaitForEmulator(run);
  ASSERT_GT(emulator, 0) << "the game never started:\n" << run.shown();
  const pid_t batch_file = ParentOf(emulator);
  ASSERT_GT(batch_file, 1);
  ASSERT_EQ(::kill(target == Launcher ? run.pid() : batch_file, signal.number), 0);
  const std::optional<int> status = run.End();
  ASSERT_TRUE(status.has_value()) << "it did not end:\n" << run.shown();
  if (target == Launcher) {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal.number) << Describe(*status);
  } else {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(*status);
  }
  EXPECT_FALSE(Alive(emulator)) << "the emulator outlives it";
  EXPECT_FALSE(Alive(batch_file)) << "msx.bat outlives it";
  run.ExpectModesAsBefore();
  ExpectScreenModesLeft(run.shown());
  if (signal.number != SIGKILL) {
    for (const auto& entry : std::filesystem::directory_iterator("system")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("openmsx.log."))
          << entry.path() << " is left behind";
    }
    EXPECT_TRUE(std::filesystem::exists("system/openmsx.log")) << "the game's log is not kept";
  }
}

INSTANTIATE_TEST_SUITE_P(EverySignal, GameEndedBySignal, ::testing::ValuesIn(GameCases()), GameCaseName);

}  // namespace
}  // namespace bramble
