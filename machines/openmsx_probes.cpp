// Asking openMSX about each configuration: its runs, their answers, and Discover.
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
using internal::Field;
namespace {

std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

const MachineConfig* HostFor(const std::vector<MachineConfig>& machines) {
  const MachineConfig* host = nullptr;
  auto rank = [](const MachineConfig& m) {
    return (m.name == "C-BIOS_MSX2" ? 0 : 4) + (m.facts.cbios ? 0 : 2) +
           (m.facts.generation == Generation::MSX2 ? 0 : 1);
  };
  for (const MachineConfig& machine : machines) {
    if (machine.starts && IsMsx(machine.facts.generation) &&
        (host == nullptr || rank(machine) < rank(*host))) {
      host = &machine;
    }
  }
  return host;
}

// Runs JOB(i) for each i below COUNT on at most PARALLEL threads. Threads
// that cannot be made (memory short) leave their share to the others; the
// first exception a job throws stops the rest and is thrown again here once
// every thread has ended.
template <typename Job>
void RunAll(std::size_t count, unsigned parallel, Job job) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&]() noexcept {
    try {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    } catch (...) {
      next = count;
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  const std::size_t workers = std::min<std::size_t>(std::max(parallel, 1U), count);
  try {
    threads.reserve(workers);
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer threads: the work is shared among those there are.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

// A settings file of the probe's own: openMSX writes its settings file as it
// ends, and one openMSX reading the user's while another writes it fails
// ("Failed to parser settings file"). Its folder is removed with it.
class PrivateSettings {
 public:
  PrivateSettings() {
    std::string pattern = (fs::temp_directory_path() / "bramble-machines-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~PrivateSettings() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  // A fresh settings file for probe N, or empty when none could be made.
  std::string For(std::size_t n) const {
    if (folder_.empty()) return {};
    const fs::path file = folder_ / ("settings-" + std::to_string(n) + ".xml");
    std::ofstream out(file);
    out << "<!DOCTYPE settings SYSTEM 'settings.dtd'>\n<settings>\n  <settings/>\n</settings>\n";
    out.close();
    return out ? file.string() : std::string();
  }

 private:
  fs::path folder_;
};

void Probe(const OpenMsxPaths& paths, MachineConfig& config, std::vector<std::string> arguments,
           const std::string& settings) {
  if (!settings.empty()) {
    arguments.push_back("-setting");
    arguments.push_back(settings);
  }
  ProbeAnswer answer;
  // Once more when openMSX ends without a word of why (a file of the user
  // folder being written by another openMSX as this one read it).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RunResult run = RunOpenMsx(paths.binary, arguments);
    answer = ReadProbeAnswer(run.status, run.output);
    if (answer.starts || run.output.find("Fatal error: ") != std::string::npos) break;
  }
  config.starts = answer.starts;
  config.problem = answer.problem;
  config.missing_file = answer.missing_file;
  config.missing_sha1 = answer.missing_sha1;
}

}  // namespace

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

RunResult RunOpenMsx(const fs::path& binary, const std::vector<std::string>& arguments, int timeout_seconds) {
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
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd wait_for{pipe_ends[0], POLLIN, 0};
    const int ready = ::poll(&wait_for, 1, static_cast<int>(left.count()));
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

InstalledMachines Discover(const OpenMsxPaths& paths, unsigned parallel, const std::atomic<bool>* stop) {
  InstalledMachines found;
  found.fingerprint = Fingerprint(paths);
  if (paths.binary.empty()) return found;
  const RunResult version = RunOpenMsx(paths.binary, {"-v"});
  // "openMSX 18.0", among whatever SDL and ALSA say first.
  std::istringstream lines(version.output);
  for (std::string line; found.version.empty() && std::getline(lines, line);) {
    if (line.rfind("openMSX ", 0) == 0) found.version = Field(line);
  }

  std::vector<ConfigFile> files = ListConfigs(paths);
  found.configs.resize(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    MachineConfig& config = found.configs[i];
    config.kind = files[i].kind;
    config.name = files[i].name;
    // openMSX is asked even about a file this cannot read: it decides.
    const std::optional<std::string> text = ReadText(files[i].file);
    if (const std::optional<ConfigFacts> facts = text ? ReadConfigFacts(*text, config.name) : std::nullopt) {
      config.facts = *facts;
    }
  }
  const PrivateSettings settings;
  auto probe_kind = [&](ConfigKind kind, const std::string* host) {
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < found.configs.size(); ++i) {
      if (found.configs[i].kind == kind) chosen.push_back(i);
    }
    RunAll(chosen.size(), parallel, [&](std::size_t n) {
      if (stop != nullptr && stop->load()) return;
      MachineConfig& config = found.configs[chosen[n]];
      if (host == nullptr) {
        Probe(paths, config, {"-machine", config.name, "-testconfig"}, settings.For(chosen[n]));
      } else {
        Probe(paths, config, {"-machine", *host, "-ext", config.name, "-testconfig"},
              settings.For(chosen[n]));
      }
    });
  };
  probe_kind(ConfigKind::Machine, nullptr);
  if (const MachineConfig* host = HostFor(found.configs)) {
    const std::string name = host->name;
    probe_kind(ConfigKind::Extension, &name);
  } else {
    for (MachineConfig& config : found.configs) {
      if (config.kind == ConfigKind::Extension) {
        config.problem = "no machine starts to try it on";
      }
    }
  }
  return found;
}

}  // namespace bramble::machines
