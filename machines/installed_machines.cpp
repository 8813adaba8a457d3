#include "machines/installed_machines.h"

#include <exception>
#include <system_error>

namespace bramble::machines {
namespace fs = std::filesystem;

const MachineConfig* InstalledMachines::Find(ConfigKind kind, std::string_view name) const {
  for (const MachineConfig& config : configs) {
    if (config.kind == kind && config.name == name) return &config;
  }
  return nullptr;
}

MachineFinder::MachineFinder(OpenMsxPaths paths, fs::path cache, unsigned parallel, Discoverer discover)
    : paths_(std::move(paths)),
      cache_(std::move(cache)),
      parallel_(parallel),
      discover_(std::move(discover)) {}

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
        renewed = discover_(paths_, parallel_, &stop_);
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
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      call = when_finished_;
    }
    if (call) call();
  });
}

void MachineFinder::WhenFinished(std::function<void()> call) {
  std::unique_lock lock(mutex_);
  when_finished_ = std::move(call);
  if (finished_ && when_finished_) {
    const std::function<void()> now = when_finished_;
    lock.unlock();
    now();
  }
}

InstalledMachines MachineFinder::Known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

void MachineFinder::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace bramble::machines
