#include "launcher/program_runner.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/scoped_signal_action.h"
#include "common/termination_signals.h"

extern char** environ;

namespace bramble {
namespace {

// The longest command tail DOS accepts after "/C ".
constexpr std::size_t kLongestCommand = 124;

// What the shell answers when it cannot find or cannot execute a program.
constexpr int kShellNotFound = 127;
constexpr int kShellCannotExecute = 126;

constexpr const char* kShell = "/bin/sh";

// The environment of a started program: the launcher's own, with the current
// directory in front of PATH (ChildPath). The absolute path keeps it right for a program
// that changes directory; a directory whose name holds the PATH separator
// falls back to ".".
std::string ChildPath() {
  std::string directory = ".";
  if (char* current = ::getcwd(nullptr, 0); current != nullptr) {
    const std::string absolute(current);
    std::free(current);
    if (absolute.find(':') == std::string::npos) directory = absolute;
  }
  std::string inherited_path;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    inherited_path = path;
  } else {
    // The shell's own default when no PATH is set.
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    inherited_path.assign(size, '\0');
    if (size > 0) ::confstr(_CS_PATH, inherited_path.data(), size);
    inherited_path.resize(size > 0 ? size - 1 : 0);
  }
  return directory + ":" + inherited_path;
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with("PATH=")) environment.emplace_back(variable);
  }
  environment.push_back("PATH=" + ChildPath());
  return environment;
}

bool Executable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// While the launcher waits, SIGCHLD is at its default, so the program's end
// can be waited for. The keyboard's interrupt and quit do not reach the
// launcher (the program's group holds the terminal); sent to it, they are
// passed on like every other signal that ends it (TerminationsPassedOn).
class SignalsWhileWaiting {
 public:
  SignalsWhileWaiting() = default;
  SignalsWhileWaiting(const SignalsWhileWaiting&) = delete;
  SignalsWhileWaiting& operator=(const SignalsWhileWaiting&) = delete;

  // The signals the started program gets back at their default. One the
  // launcher was started with ignored stays ignored, as with system(3).
  static sigset_t ChildDefaults() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGQUIT}) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) == 0 &&
          ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_IGN)) {
        sigaddset(&set, signal_number);
      }
    }
    sigaddset(&set, SIGCHLD);
    // The launcher ignores these for its own sake (main); a program gets
    // them as a program started from a shell would.
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    return set;
  }

 private:
  const ScopedSignalAction child_{SIGCHLD, SIG_DFL};
};

// The signals of `set` are held off while alive (or until Release).
class SignalsBlocked {
 public:
  explicit SignalsBlocked(const sigset_t& set) { ::pthread_sigmask(SIG_BLOCK, &set, &previous_); }
  ~SignalsBlocked() { Release(); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;
  void Release() {
    if (!blocked_) return;
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    blocked_ = false;
  }
  // The mask from before.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
  bool blocked_ = true;
};

// With SIGTTOU blocked, a terminal's settings change even from a process
// group that is not in its foreground (the launcher, while a program holds
// the terminal or has left another group there).
sigset_t JustTerminalOutput() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTTOU);
  return set;
}

void SetModes(int terminal, const struct termios& modes) {
  const SignalsBlocked blocked(JustTerminalOutput());
  ::tcsetattr(terminal, TCSANOW, &modes);
}

void SetForeground(int terminal, pid_t group) {
  const SignalsBlocked blocked(JustTerminalOutput());
  ::tcsetpgrp(terminal, group);
}

// Whether the launcher's process group is the terminal's foreground, so that
// it can hand the terminal to a program.
bool HoldsForeground(int terminal) { return ::isatty(terminal) == 1 && ::tcgetpgrp(terminal) == ::getpgrp(); }

// Keeps the terminal modes from before a program and puts them back after it.
class TerminalModesKept {
 public:
  explicit TerminalModesKept(int terminal) : terminal_(terminal) {
    kept_ = ::isatty(terminal_) == 1 && ::tcgetattr(terminal_, &modes_) == 0;
  }
  ~TerminalModesKept() { PutBack(); }
  TerminalModesKept(const TerminalModesKept&) = delete;
  TerminalModesKept& operator=(const TerminalModesKept&) = delete;

  void PutBack() const {
    if (kept_) SetModes(terminal_, modes_);
  }
  // The terminal the modes were kept of has hung up since: its calls fail
  // with EIO.
  bool HungUp() const {
    struct termios now {};
    return kept_ && ::tcgetattr(terminal_, &now) != 0 && errno == EIO;
  }

 private:
  int terminal_;
  bool kept_ = false;
  struct termios modes_ {};
};

// A program ended by a signal had no chance to put the screen back: a
// full-screen one leaves the alternate screen, a hidden cursor, its colours
// and its keypad mode behind, for the next program and for the user's shell
// after the launcher. These put them back as a terminal starts; nothing is
// shown.
void ResetScreenModes(int terminal) {
  if (::isatty(terminal) != 1) return;
  static constexpr char kReset[] = "\033[?1049l\033[?25h\033[0m\033[?1l\033>";
  [[maybe_unused]] const ssize_t written = ::write(terminal, kReset, sizeof kReset - 1);
}

// A posix_spawn call that fails fails the start of the program.
void CheckSpawnCall(int error) {
  if (error != 0) FailWithErrno(error, FileOperation::Start);
}

// A posix_spawn attribute or file-action object, made and unmade.
template <typename Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnObject {
 public:
  SpawnObject() { CheckSpawnCall(Init(&object_)); }
  ~SpawnObject() { Destroy(&object_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  Object* get() { return &object_; }

 private:
  Object object_;
};
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;
using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;

// Starts the shell on `command` in a process group of its own, with the
// signal mask `mask`; returns its process id, which is the group's. With a
// `terminal` (else -1), the group becomes its foreground before the shell
// runs, so the keyboard's signals and the terminal reach the program alone.
pid_t StartShell(const std::string& command, const SignalsWhileWaiting&, const sigset_t& mask, int terminal) {
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> environment_pointers;
  for (std::string& variable : environment) environment_pointers.push_back(variable.data());
  environment_pointers.push_back(nullptr);
  std::string shell_name = "sh";
  std::string option = "-c";
  std::string text = command;
  char* arguments[] = {shell_name.data(), option.data(), text.data(), nullptr};

  SpawnAttributes attributes;
  const sigset_t defaults = SignalsWhileWaiting::ChildDefaults();
  CheckSpawnCall(::posix_spawnattr_setsigdefault(attributes.get(), &defaults));
  CheckSpawnCall(::posix_spawnattr_setsigmask(attributes.get(), &mask));
  CheckSpawnCall(::posix_spawnattr_setpgroup(attributes.get(), 0));
  CheckSpawnCall(::posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  SpawnFileActions actions;
  if (terminal >= 0) CheckSpawnCall(::posix_spawn_file_actions_addtcsetpgrp_np(actions.get(), terminal));

  // Every file the launcher opens is close-on-exec, so none reaches the shell.
  pid_t child = -1;
  CheckSpawnCall(
      ::posix_spawn(&child, kShell, actions.get(), attributes.get(), arguments, environment_pointers.data()));
  return child;
}

// Waits for the shell to end and gives its status; -1 when there is nothing
// to wait for. A program that stops (Ctrl-Z, a read from the background)
// stops the launcher with it, the terminal given back to the launcher's
// group and modes, so that the shell the launcher was started from takes
// over; when the launcher goes on, the program gets its terminal and its
// modes back and goes on too.
int WaitForShell(pid_t child, int terminal, const TerminalModesKept& launcher_modes) {
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;  // a signal, passed on by its handler
      return -1;
    }
    if (!WIFSTOPPED(status)) return status;
    struct termios program_modes {};
    const bool program_held = ::isatty(terminal) == 1 && ::tcgetpgrp(terminal) == child &&
                              ::tcgetattr(terminal, &program_modes) == 0;
    if (program_held) {
      SetForeground(terminal, ::getpgrp());
      launcher_modes.PutBack();
    }
    ::raise(SIGTSTP);  // no stop in an orphaned process group: then it goes on at once
    if (HoldsForeground(terminal)) {
      if (program_held) SetModes(terminal, program_modes);
      SetForeground(terminal, child);
    }
    ::kill(-child, SIGCONT);
  }
}

bool GroupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

// Waits at most `milliseconds` for every process of `group` to end.
bool GroupEndsWithin(pid_t group, int milliseconds) {
  for (int waited = 0; !GroupGone(group); waited += 10) {
    if (waited >= milliseconds) return false;
    struct timespec pause {
      0, 10'000'000
    };
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

// Once the shell has ended, however it ended (SIGKILL included), nothing of
// its process group outlives it: an emulator that a killed msx.bat left, a
// program put in the background. After a signal passed on, the group has had
// it already and is given time to put the terminal back; otherwise what is
// left is asked to end (SIGTERM). What is still there after that is killed.
// True when anything was left.
bool EndWhatIsLeft(pid_t group, bool signal_passed_on) {
  if (GroupGone(group)) return false;
  if (!signal_passed_on) {
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT);
  }
  if (!GroupEndsWithin(group, signal_passed_on ? 10'000 : 2'000)) {
    ::kill(-group, SIGKILL);
    GroupEndsWithin(group, 2'000);
  }
  return true;
}

}  // namespace

bool PosixProgramRunner::Finds(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return Executable(name);
  const std::string path = ChildPath();
  for (std::size_t at = 0;;) {
    const std::size_t end = path.find(':', at);
    const std::string folder = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (Executable((folder.empty() ? std::string(".") : folder) + "/" + name)) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

ProgramEnd PosixProgramRunner::RunAndWait(const std::string& command) {
  if (command.size() > kLongestCommand) Fail(ErrorText::IllegalFunctionCall);
  const TerminalModesKept modes(terminal_);
  const SignalsWhileWaiting signals;
  // A signal that would end the launcher is held off until the program's
  // group is there to be passed it; one that came since the last program
  // starts none.
  SignalsBlocked terminations(PassedOnSignalSet());
  CheckTermination();
  const bool hand_over = HoldsForeground(terminal_);
  const pid_t child = StartShell(command, signals, terminations.previous(), hand_over ? terminal_ : -1);
  int status = 0;
  int noted = 0;
  bool left_behind = false;
  {
    const TerminationsPassedOn passed_on(child);
    terminations.Release();
    status = WaitForShell(child, terminal_, modes);
    left_behind = EndWhatIsLeft(child, PendingTermination() != 0);
    noted = PendingTermination();
  }
  if (::isatty(terminal_) == 1 && ::tcgetpgrp(terminal_) == child) SetForeground(terminal_, ::getpgrp());
  ProgramEnd end = ProgramEnd::Ended;
  const int exit_status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  // The shell reports a program that a signal ended as a status above 128.
  if (status >= 0 && (WIFSIGNALED(status) || exit_status > 128)) {
    ResetScreenModes(terminal_);
    end = ProgramEnd::Killed;
  } else if (left_behind) {
    ResetScreenModes(terminal_);
  } else if (exit_status == kShellNotFound || exit_status == kShellCannotExecute) {
    end = ProgramEnd::CouldNotRun;
  }
  // A signal passed on to the program ends the launcher too, now that the
  // program has ended and the terminal is back (the modes with `modes`).
  modes.PutBack();
  if (noted != 0) throw TerminationRequested(noted);
  // A terminal that hung up while the program ran told the program's group
  // (the foreground) and its session's leader, maybe not the launcher: it
  // ends as the program did, rather than start the next one on a terminal
  // that is gone.
  if (modes.HungUp()) throw TerminationRequested(SIGHUP);
  return end;
}

}  // namespace bramble
