// The discovery in this process: each configuration read (with expat,
// through machine_config) and asked about with openMSX -testconfig. A
// program that gives MachineFinder a discoverer of its own links none of it.
#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "machines/cache_field.h"
#include "machines/installed_machines.h"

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
           const std::string& settings, const std::atomic<bool>* stop) {
  if (!settings.empty()) {
    arguments.push_back("-setting");
    arguments.push_back(settings);
  }
  ProbeAnswer answer;
  // Once more when openMSX ends without a word of why (a file of the user
  // folder being written by another openMSX as this one read it).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RunResult run = RunOpenMsx(paths.binary, arguments, 30, stop);
    answer = ReadProbeAnswer(run.status, run.output);
    if (stop != nullptr && stop->load()) break;
    if (answer.starts || run.output.find("Fatal error: ") != std::string::npos) break;
  }
  config.starts = answer.starts;
  config.problem = answer.problem;
  config.missing_file = answer.missing_file;
  config.missing_sha1 = answer.missing_sha1;
}

}  // namespace

InstalledMachines Discover(const OpenMsxPaths& paths, unsigned parallel, const std::atomic<bool>* stop) {
  InstalledMachines found;
  found.fingerprint = Fingerprint(paths);
  if (paths.binary.empty()) return found;
  const RunResult version = RunOpenMsx(paths.binary, {"-v"}, 30, stop);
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
        Probe(paths, config, {"-machine", config.name, "-testconfig"}, settings.For(chosen[n]), stop);
      } else {
        Probe(paths, config, {"-machine", *host, "-ext", config.name, "-testconfig"}, settings.For(chosen[n]),
              stop);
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

InstalledMachines RenewInstalledMachines(const OpenMsxPaths& paths, const fs::path& cache,
                                         unsigned parallel) {
  std::optional<InstalledMachines> kept = LoadInstalledMachines(cache);
  if (kept && kept->fingerprint == Fingerprint(paths)) return std::move(*kept);
  InstalledMachines found = Discover(paths, parallel);
  SaveInstalledMachines(found, cache);
  return found;
}

MachineFinder::MachineFinder(OpenMsxPaths paths, fs::path cache, unsigned parallel)
    : MachineFinder(std::move(paths), std::move(cache), parallel, Discover) {}

}  // namespace bramble::machines
