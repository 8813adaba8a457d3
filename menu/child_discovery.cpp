/*
 * Builds a callback that runs a helper program to write the machine cache, waits for its end and
 * returns the list loaded from that file, so the file is what carries the result. A run that gives
 * no list ends in an exception that says why. A second function finds a program in the folder of
 * the running executable; should it give an empty path, the callback throws before it starts
 * anything.
 */
#include "menu/child_discovery.h"

#include <csignal>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "machines/child_process.h"

namespace bramble {
namespace fs = std::filesystem;

machines::Discoverer ChildDiscoverer(fs::path program, fs::path cache) {
  return [program = std::move(program), cache = std::move(cache)](
             const machines::OpenMsxPaths&, unsigned parallel,
             const std::atomic<bool>* stop) -> machines::InstalledMachines {
    if (program.empty()) throw std::runtime_error("no program to discover the machines with");
    machines::ChildRun run;
    run.argv = {program.string(), "--write-cache", cache.string(), "--parallel", std::to_string(parallel)};
    // SIGTERM ends its openMSX, then the program; one that lingers is
    // killed. It stays in the menu's process group, so that whoever ends
    // the menu's group ends it too.
    run.stop = stop;
    run.stop_signal = SIGTERM;
    run.own_group = false;
    const machines::ChildEnd end = machines::RunChild(run);
    if (!end.started()) {
      throw std::system_error(end.start_error, std::generic_category(), "cannot start " + program.string());
    }
    // Looked at before the exit status: a program ended by the stop would otherwise count as
    // failed, and one that still ended well would count as an answer.
    if (stop != nullptr && stop->load()) throw std::runtime_error("stopped");
    if (end.exit_status != 0) throw std::runtime_error(program.string() + " failed");
    std::optional<machines::InstalledMachines> written = machines::LoadInstalledMachines(cache);
    if (!written) throw std::runtime_error(program.string() + " wrote no cache");
    // *written is no plain local name, so without the move the whole list would be copied.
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
