#include "machines/installed_machines.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

extern char** environ;

namespace bramble::machines {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCacheHeader = "bramble installed machines 1";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// A field of the cache's tab-separated lines.
std::string Field(std::string_view text) {
  std::string field(text);
  std::replace_if(
      field.begin(), field.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return field;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// FNV-1a, 64 bits: enough to tell two listings apart.
class Hash {
 public:
  void Add(std::string_view text) {
    for (const char c : text) {
      value_ = (value_ ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    value_ = (value_ ^ 0xFFU) * 1099511628211ULL;  // ends the piece
  }
  void Add(std::int64_t number) { Add(std::to_string(number)); }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  std::uint64_t value_ = 14695981039346656037ULL;
};

void AddStat(Hash& hash, const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    hash.Add(std::string_view("-"));
    return;
  }
  hash.Add(static_cast<std::int64_t>(info.st_size));
  hash.Add(static_cast<std::int64_t>(info.st_mtim.tv_sec));
  hash.Add(static_cast<std::int64_t>(info.st_mtim.tv_nsec));
}

// Names, sizes and mtimes of everything under FOLDER, a few levels deep (a
// machine's folder with its roms/), in name order.
void AddFolder(Hash& hash, const fs::path& folder) {
  hash.Add(folder.string());
  std::vector<fs::path> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it.depth() >= 2) it.disable_recursion_pending();
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    hash.Add(entry.lexically_relative(folder).string());
    AddStat(hash, entry);
  }
}

constexpr std::string_view FolderOf(ConfigKind kind) {
  return kind == ConfigKind::Machine ? "machines" : "extensions";
}

void ListFolder(const fs::path& share, ConfigKind kind, std::set<std::string>& seen,
                std::vector<ConfigFile>& configs) {
  const fs::path folder = share / FolderOf(kind);
  std::vector<ConfigFile> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() == ".xml" && IsFile(path)) {
      found.push_back({kind, path.stem().string(), path});
    } else if (IsFile(path / "hardwareconfig.xml")) {
      found.push_back({kind, path.filename().string(), path / "hardwareconfig.xml"});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const ConfigFile& a, const ConfigFile& b) { return a.name < b.name; });
  for (ConfigFile& config : found) {
    if (seen.insert(config.name).second) configs.push_back(std::move(config));
  }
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

OpenMsxPaths FindOpenMsx() {
  OpenMsxPaths paths;
  std::string search = Environment("PATH");
  std::size_t start = 0;
  while (paths.binary.empty() && start <= search.size()) {
    std::size_t colon = search.find(':', start);
    if (colon == std::string::npos) colon = search.size();
    const fs::path candidate = fs::path(search.substr(start, colon - start)) / "openmsx";
    if (colon > start && ::access(candidate.c_str(), X_OK) == 0 && IsFile(candidate)) {
      paths.binary = candidate;
    }
    start = colon + 1;
  }
  if (const std::string data = Environment("OPENMSX_SYSTEM_DATA"); !data.empty()) {
    paths.system_share = data;
  } else {
    std::vector<fs::path> candidates;
    if (!paths.binary.empty()) {
      std::error_code error;
      const fs::path real = fs::canonical(paths.binary, error);
      if (!error) candidates.push_back(real.parent_path().parent_path() / "share" / "openmsx");
    }
    candidates.emplace_back("/usr/share/openmsx");
    candidates.emplace_back("/usr/local/share/openmsx");
    for (const fs::path& candidate : candidates) {
      if (IsFolder(candidate / "machines")) {
        paths.system_share = candidate;
        break;
      }
    }
  }
  if (const std::string data = Environment("OPENMSX_USER_DATA"); !data.empty()) {
    paths.user_share = data;
  } else if (const std::string home = Environment("OPENMSX_HOME"); !home.empty()) {
    paths.user_share = fs::path(home) / "share";
  } else {
    paths.user_share = fs::path(Environment("HOME")) / ".openMSX" / "share";
  }
  return paths;
}

const MachineConfig* InstalledMachines::Find(ConfigKind kind, std::string_view name) const {
  for (const MachineConfig& config : configs) {
    if (config.kind == kind && config.name == name) return &config;
  }
  return nullptr;
}

std::vector<ConfigFile> ListConfigs(const OpenMsxPaths& paths) {
  std::vector<ConfigFile> configs;
  for (const ConfigKind kind : {ConfigKind::Machine, ConfigKind::Extension}) {
    std::set<std::string> seen;
    for (const fs::path& share : {paths.user_share, paths.system_share}) {
      if (!share.empty()) ListFolder(share, kind, seen, configs);
    }
  }
  return configs;
}

std::string Fingerprint(const OpenMsxPaths& paths) {
  Hash hash;
  hash.Add(paths.binary.string());
  AddStat(hash, paths.binary);
  for (const fs::path& share : {paths.user_share, paths.system_share}) {
    for (const char* folder : {"machines", "extensions", "systemroms"}) {
      AddFolder(hash, share / folder);
    }
  }
  return hash.Hex();
}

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

std::optional<InstalledMachines> LoadInstalledMachines(const fs::path& cache) {
  std::ifstream in(cache);
  std::string line;
  if (!in || !std::getline(in, line) || line != kCacheHeader) return std::nullopt;
  InstalledMachines machines;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() == 2 && f[0] == "fingerprint") {
      machines.fingerprint = f[1];
    } else if (f.size() == 2 && f[0] == "version") {
      machines.version = f[1];
    } else if (f.size() == 13 && f[0] == "config" && (f[1] == "machine" || f[1] == "extension")) {
      MachineConfig config;
      config.kind = f[1] == "machine" ? ConfigKind::Machine : ConfigKind::Extension;
      config.name = f[2];
      config.starts = f[3] == "1";
      const int generation = std::atoi(f[4].c_str());
      const int frequency = std::atoi(f[6].c_str());
      if (generation < 0 || generation > static_cast<int>(Generation::SVI) || frequency < 0 ||
          frequency > static_cast<int>(Frequency::Hz60)) {
        return std::nullopt;
      }
      config.facts.generation = static_cast<Generation>(generation);
      config.facts.cbios = f[5] == "1";
      config.facts.frequency = static_cast<Frequency>(frequency);
      config.facts.disk_drive = f[7] == "1";
      config.facts.cassette_port = f[8] == "1";
      config.facts.basic = f[9] == "1";
      config.missing_file = f[10];
      config.missing_sha1 = f[11];
      config.problem = f[12];
      machines.configs.push_back(std::move(config));
    } else {
      return std::nullopt;
    }
  }
  if (machines.fingerprint.empty()) return std::nullopt;
  return machines;
}

void SaveInstalledMachines(const InstalledMachines& machines, const fs::path& cache) {
  std::ostringstream out;
  out << kCacheHeader << '\n'
      << "fingerprint\t" << Field(machines.fingerprint) << '\n'
      << "version\t" << Field(machines.version) << '\n';
  for (const MachineConfig& c : machines.configs) {
    out << "config\t" << (c.kind == ConfigKind::Machine ? "machine" : "extension") << '\t' << Field(c.name)
        << '\t' << c.starts << '\t' << static_cast<int>(c.facts.generation) << '\t' << c.facts.cbios << '\t'
        << static_cast<int>(c.facts.frequency) << '\t' << c.facts.disk_drive << '\t' << c.facts.cassette_port
        << '\t' << c.facts.basic << '\t' << Field(c.missing_file) << '\t' << Field(c.missing_sha1) << '\t'
        << Field(c.problem) << '\n';
  }
  const std::string text = out.str();
  // A new file of our own, renamed into place: a reader sees the old cache
  // or the new one, never a part.
  static std::atomic<unsigned> counter{0};
  const fs::path fresh =
      cache.string() + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + fresh.string());
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(fresh.c_str());
      throw std::system_error(error, std::generic_category(), "cannot write " + fresh.string());
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::close(fd) != 0 || ::rename(fresh.c_str(), cache.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write " + cache.string());
  }
}

InstalledMachines RenewInstalledMachines(const OpenMsxPaths& paths, const fs::path& cache,
                                         unsigned parallel) {
  std::optional<InstalledMachines> kept = LoadInstalledMachines(cache);
  if (kept && kept->fingerprint == Fingerprint(paths)) return std::move(*kept);
  InstalledMachines found = Discover(paths, parallel);
  SaveInstalledMachines(found, cache);
  return found;
}

MachineFinder::MachineFinder(OpenMsxPaths paths, fs::path cache, unsigned parallel)
    : paths_(std::move(paths)), cache_(std::move(cache)), parallel_(parallel) {}

MachineFinder::~MachineFinder() {
  stop_ = true;
  Wait();
}

void MachineFinder::Start() {
  if (thread_.joinable() || finished_) return;
  if (std::optional<InstalledMachines> kept = LoadInstalledMachines(cache_)) {
    std::lock_guard lock(mutex_);
    known_ = std::move(*kept);
  }
  thread_ = std::thread([this]() noexcept {
    try {
      std::optional<InstalledMachines> kept = LoadInstalledMachines(cache_);
      InstalledMachines renewed;
      if (kept && kept->fingerprint == Fingerprint(paths_)) {
        renewed = std::move(*kept);
      } else {
        renewed = Discover(paths_, parallel_, &stop_);
        // Stopped half way: neither kept nor shown.
        if (stop_) return;
        try {
          SaveInstalledMachines(renewed, cache_);
        } catch (const std::system_error&) {
          // A cache that cannot be written: what was found still counts, and
          // the next start looks again.
        }
      }
      std::lock_guard lock(mutex_);
      known_ = std::move(renewed);
    } catch (const std::exception&) {
      // Memory short, or openMSX not to be started: what the cache said
      // stands, and the next start looks again.
    }
    finished_ = true;
  });
}

InstalledMachines MachineFinder::Known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

void MachineFinder::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace bramble::machines
