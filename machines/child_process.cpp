#include "machines/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "common/scope_guard.h"
#include "common/unique_fd.h"

extern char** environ;

namespace bramble::machines {
namespace {

using Clock = std::chrono::steady_clock;

// How often the stop flag is looked at (and, where no pidfd tells of the
// program's end, whether it has ended).
constexpr std::chrono::milliseconds kSlice{20};

// This process's environment with RUN's variables in place of its own.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
      return std::string_view(change).substr(0, change.find('=') + 1) == name;
    });
    if (!changed) environment.emplace_back(variable);
  }
  environment.insert(environment.end(), changes.begin(), changes.end());
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program, its output into OUTPUT (else /dev/null); 0 or the
// errno of the failure.
int Start(const ChildRun& run, int output, pid_t& pid) {
  std::vector<std::string> words = run.argv;
  std::vector<std::string> environment = ChildEnvironment(run.environment);
  const std::vector<char*> argv = Pointers(words);
  const std::vector<char*> envp = Pointers(environment);

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
  const ScopeGuard actions_made([&] { posix_spawn_file_actions_destroy(&actions); });
  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes); error != 0) return error;
  const ScopeGuard attributes_made([&] { posix_spawnattr_destroy(&attributes); });

  int error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (const int fd : {1, 2}) {
    if (error != 0) break;
    error = output >= 0 ? posix_spawn_file_actions_adddup2(&actions, output, fd)
                        : posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  }
  if (error == 0 && !run.folder.empty()) {
    error = posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());
  }
  sigset_t signals;
  sigemptyset(&signals);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals, signal);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &signals);
  if (error == 0 && run.own_group) error = posix_spawnattr_setpgroup(&attributes, 0);
  const short flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                         (run.own_group ? POSIX_SPAWN_SETPGROUP : 0));
  if (error == 0) error = posix_spawnattr_setflags(&attributes, flags);
  // Every descriptor this process opens is close-on-exec: none but the three
  // reaches the program.
  if (error == 0) error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  return error;
}

// Whether the program has ended, without waiting for it: it stays a zombie,
// so that its id (and its group's) is no other process's until it is reaped.
bool HasEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid;
    }
    if (errno != EINTR) return true;  // nothing to wait for: reaped elsewhere
  }
}

// The status of the ended (or killed) program, reaped; nothing when another
// part of the process reaped it.
std::optional<int> Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

}  // namespace

ChildEnd RunChild(const ChildRun& run) {
  ChildEnd end;
  if (run.argv.empty() || run.argv[0].empty()) {
    end.start_error = ENOENT;
    return end;
  }
  UniqueFd output;
  pid_t pid = -1;
  {
    UniqueFd output_write;
    if (run.capture_output) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) {
        end.start_error = errno;
        return end;
      }
      output.reset(ends[0]);
      output_write.reset(ends[1]);
    }
    end.start_error = Start(run, output_write.get(), pid);
  }  // this process's write end closed: the output ends when the program's do
  if (end.start_error != 0) return end;
  end.pid = pid;

  const auto signal = [&](int signal_number) { ::kill(run.own_group ? -pid : pid, signal_number); };
  // Where the kernel gives one, a descriptor that wakes the wait at the
  // program's end.
  // (The system call itself: a C library may lack its wrapper.)
  const UniqueFd ended_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::optional<Clock::time_point> kill_at;
  if (run.timeout) kill_at = Clock::now() + *run.timeout;
  bool ended = false;
  char buffer[16384];
  for (;;) {
    ended = ended || HasEnded(pid);
    if (ended && !output) break;
    if (run.stop != nullptr && !end.stopped && run.stop->load()) {
      end.stopped = true;
      signal(run.stop_signal);
      const Clock::time_point grace_end = Clock::now() + run.stop_grace;
      if (!kill_at || grace_end < *kill_at) kill_at = grace_end;
    }
    const Clock::time_point now = Clock::now();
    if (kill_at && now >= *kill_at) {
      signal(SIGKILL);
      end.timed_out = !end.stopped;
      break;
    }

    pollfd watched[2];
    nfds_t count = 0;
    if (output) watched[count++] = {output.get(), POLLIN, 0};
    if (!ended && ended_fd) watched[count++] = {ended_fd.get(), POLLIN, 0};
    std::chrono::milliseconds wait{-1};
    if ((run.stop != nullptr && !end.stopped) || (!ended && !ended_fd)) wait = kSlice;
    if (kill_at) {
      // Rounded up, so that the deadline has passed when the wait ends.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*kill_at - now);
      wait = wait.count() < 0 ? left : std::min(wait, left);
    }
    const int ready = ::poll(watched, count, static_cast<int>(wait.count()));
    if (ready <= 0 || !output || watched[0].revents == 0) continue;  // EINTR included
    const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      output.reset();  // the end of the output
      continue;
    }
    const std::size_t room = run.output_limit - std::min(run.output_limit, end.output.size());
    end.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  output.reset();
  if (const std::optional<int> status = Reap(pid)) {
    if (WIFEXITED(*status)) end.exit_status = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) end.signal = WTERMSIG(*status);
  }
  return end;
}

}  // namespace bramble::machines
