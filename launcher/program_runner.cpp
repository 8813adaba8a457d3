#include "launcher/program_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <vector>

#include "common/failure.h"
#include "common/scoped_signal_action.h"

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
// directory in front of PATH. The absolute path keeps it right for a program
// that changes directory; a directory whose name holds the PATH separator
// falls back to ".".
std::vector<std::string> ChildEnvironment() {
  std::string directory = ".";
  if (char* current = ::getcwd(nullptr, 0); current != nullptr) {
    const std::string absolute(current);
    std::free(current);
    if (absolute.find(':') == std::string::npos) directory = absolute;
  }
  std::string inherited_path;
  bool path_set = false;
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("PATH=")) {
      inherited_path = variable.substr(5);
      path_set = true;
    } else {
      environment.emplace_back(variable);
    }
  }
  if (!path_set) {
    // The shell's own default when no PATH is set.
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    inherited_path.assign(size, '\0');
    if (size > 0) ::confstr(_CS_PATH, inherited_path.data(), size);
    inherited_path.resize(size > 0 ? size - 1 : 0);
  }
  environment.push_back("PATH=" + directory + ":" + inherited_path);
  return environment;
}

// Like system(3): the launcher ignores the keyboard's interrupt and quit
// signals while it waits, so they reach only the program that runs. SIGCHLD
// is put to its default meanwhile, so the program's end can be waited for.
class SignalsWhileWaiting {
 public:
  SignalsWhileWaiting() = default;
  SignalsWhileWaiting(const SignalsWhileWaiting&) = delete;
  SignalsWhileWaiting& operator=(const SignalsWhileWaiting&) = delete;

  // The signals the started program gets back at their default: those the
  // launcher ignores only while waiting. One the launcher was started with
  // ignored stays ignored, as with system(3).
  sigset_t ChildDefaults() const {
    sigset_t set;
    sigemptyset(&set);
    if (interrupt_.previous().sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
    if (quit_.previous().sa_handler != SIG_IGN) sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGCHLD);
    // The launcher ignores these for its own sake (main); a program gets
    // them as a program started from a shell would.
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    return set;
  }

 private:
  const ScopedSignalAction interrupt_{SIGINT, SIG_IGN};
  const ScopedSignalAction quit_{SIGQUIT, SIG_IGN};
  const ScopedSignalAction child_{SIGCHLD, SIG_DFL};
};

// Keeps the terminal modes from before a program and puts them back after it.
class TerminalModesKept {
 public:
  explicit TerminalModesKept(int terminal) : terminal_(terminal) {
    kept_ = ::isatty(terminal_) == 1 && ::tcgetattr(terminal_, &modes_) == 0;
  }
  ~TerminalModesKept() {
    if (!kept_) return;
    // Blocked, SIGTTOU cannot stop the launcher should the program have
    // left another process group in the foreground.
    sigset_t block;
    sigset_t previous;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &block, &previous);
    ::tcsetattr(terminal_, TCSANOW, &modes_);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  TerminalModesKept(const TerminalModesKept&) = delete;
  TerminalModesKept& operator=(const TerminalModesKept&) = delete;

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

class SpawnAttributes {
 public:
  SpawnAttributes() { CheckSpawnCall(::posix_spawnattr_init(&attributes_)); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Starts the shell on `command`; returns its process id.
pid_t StartShell(const std::string& command, const SignalsWhileWaiting& signals) {
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> environment_pointers;
  for (std::string& variable : environment) environment_pointers.push_back(variable.data());
  environment_pointers.push_back(nullptr);
  std::string shell_name = "sh";
  std::string option = "-c";
  std::string text = command;
  char* arguments[] = {shell_name.data(), option.data(), text.data(), nullptr};

  SpawnAttributes attributes;
  const sigset_t defaults = signals.ChildDefaults();
  sigset_t mask;
  CheckSpawnCall(::pthread_sigmask(SIG_SETMASK, nullptr, &mask));
  CheckSpawnCall(::posix_spawnattr_setsigdefault(attributes.get(), &defaults));
  CheckSpawnCall(::posix_spawnattr_setsigmask(attributes.get(), &mask));
  CheckSpawnCall(::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));

  // Every file the launcher opens is close-on-exec, so none reaches the shell.
  pid_t child = -1;
  CheckSpawnCall(
      ::posix_spawn(&child, kShell, nullptr, attributes.get(), arguments, environment_pointers.data()));
  return child;
}

}  // namespace

ProgramEnd PosixProgramRunner::RunAndWait(const std::string& command) {
  if (command.size() > kLongestCommand) Fail(ErrorText::IllegalFunctionCall);
  const TerminalModesKept modes(terminal_);
  const SignalsWhileWaiting signals;
  const pid_t child = StartShell(command, signals);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return ProgramEnd::Ended;  // nothing left to wait for
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  // The shell reports a program that a signal ended as a status above 128.
  if (WIFSIGNALED(status) || exit_status > 128) {
    ResetScreenModes(terminal_);
    return ProgramEnd::Killed;
  }
  if (exit_status == kShellNotFound || exit_status == kShellCannotExecute) return ProgramEnd::CouldNotRun;
  return ProgramEnd::Ended;
}

}  // namespace bramble
