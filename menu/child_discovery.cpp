#include "menu/child_discovery.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace bramble {
namespace fs = std::filesystem;
namespace {

pid_t Spawn(const fs::path& program, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The program starts with no signal blocked and the stopping ones at their
  // defaults, whatever the menu has set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::system_error(spawned, std::generic_category(), "cannot start " + program.string());
  return pid;
}

// The program's exit status (-1 when a signal ended it), once it has ended.
int WaitFor(pid_t pid, const std::atomic<bool>* stop) {
  bool told = false;
  int status = 0;
  while (true) {
    const pid_t ended = ::waitpid(pid, &status, told ? 0 : WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    if (ended == 0) {
      if (stop != nullptr && stop->load()) {
        ::kill(pid, SIGTERM);
        told = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

machines::Discoverer ChildDiscoverer(fs::path program, fs::path cache) {
  return [program = std::move(program), cache = std::move(cache)](
             const machines::OpenMsxPaths&, unsigned parallel,
             const std::atomic<bool>* stop) -> machines::InstalledMachines {
    if (program.empty()) throw std::runtime_error("no program to discover the machines with");
    const pid_t pid = Spawn(
        program, {program.string(), "--write-cache", cache.string(), "--parallel", std::to_string(parallel)});
    const int status = WaitFor(pid, stop);
    if (stop != nullptr && stop->load()) throw std::runtime_error("stopped");
    if (status != 0) throw std::runtime_error(program.string() + " failed");
    std::optional<machines::InstalledMachines> written = machines::LoadInstalledMachines(cache);
    if (!written) throw std::runtime_error(program.string() + " wrote no cache");
    return std::move(*written);
  };
}

fs::path ProgramBeside(std::string_view name) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path() / name;
}

}  // namespace bramble
