// Asking openMSX: its runs and their answers (Discover is in discovery.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

#include "machines/cache_field.h"
#include "machines/installed_machines.h"

extern char** environ;

namespace bramble::machines {
namespace fs = std::filesystem;

ProbeAnswer ReadProbeAnswer(int exit_status, std::string_view output) {
  ProbeAnswer answer;
  answer.starts = exit_status == 0;
  if (answer.starts) return answer;
  constexpr std::string_view kFatal = "Fatal error: ";
  if (const std::size_t fatal = output.find(kFatal); fatal != std::string_view::npos) {
    std::string_view line = output.substr(fatal + kFatal.size());
    line = line.substr(0, line.find('\n'));
    // "Error in "NAME" machine: WHAT" -> WHAT
    for (const std::string_view kind : {"\" machine: ", "\" extension: "}) {
      if (const std::size_t at = line.find(kind); line.rfind("Error in \"", 0) == 0 && at != line.npos) {
        line.remove_prefix(at + kind.size());
        break;
      }
    }
    answer.problem = std::string(line);
  } else {
    answer.problem = exit_status < 0 ? "openMSX did not answer"
                                     : "openMSX ended with status " + std::to_string(exit_status);
  }
  // Couldn't find ROM file for "MSX BIOS with BASIC ROM" FILE (sha1: SHA1).
  constexpr std::string_view kRom = "Couldn't find ROM file for \"";
  if (const std::size_t rom = output.find(kRom); rom != std::string_view::npos) {
    std::string_view rest = output.substr(rom + kRom.size());
    rest = rest.substr(0, rest.find('\n'));
    if (const std::size_t quote = rest.find("\" "); quote != rest.npos) {
      rest.remove_prefix(quote + 2);
      constexpr std::string_view kSha1 = " (sha1: ";
      const std::size_t sha1 = rest.find(kSha1);
      std::string_view file = rest.substr(0, sha1);
      if (sha1 == rest.npos && !file.empty() && file.back() == '.') file.remove_suffix(1);
      answer.missing_file = std::string(file);
      if (sha1 != rest.npos) {
        std::string_view digest = rest.substr(sha1 + kSha1.size());
        answer.missing_sha1 = std::string(digest.substr(0, digest.find(')')));
      }
    }
  }
  return answer;
}

RunResult RunOpenMsx(const fs::path& binary, const std::vector<std::string>& arguments, int timeout_seconds,
                     const std::atomic<bool>* stop) {
  RunResult result;
  int pipe_ends[2];
  if (binary.empty() || ::pipe2(pipe_ends, O_CLOEXEC) != 0) return result;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.rfind("SDL_VIDEODRIVER=", 0) != 0 && variable.rfind("SDL_AUDIODRIVER=", 0) != 0) {
      environment.emplace_back(variable);
    }
  }
  environment.emplace_back("SDL_VIDEODRIVER=dummy");
  environment.emplace_back("SDL_AUDIODRIVER=dummy");
  std::vector<char*> env;
  for (std::string& variable : environment) env.push_back(variable.data());
  env.push_back(nullptr);
  std::vector<std::string> words{binary.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  // openMSX starts with no signal blocked and the usual ones at their
  // defaults, whatever the program asking has set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool killed = false;
  char buffer[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (stop != nullptr && stop->load())) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd wait_for{pipe_ends[0], POLLIN, 0};
    // A tenth of a second at most, to see a stop in time.
    const int ready = ::poll(&wait_for, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (result.output.size() < (1U << 20)) result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!killed && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace bramble::machines
