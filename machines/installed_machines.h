// The openMSX machines and extensions that start on this computer, found
// from openMSX's own folders and from openMSX itself, kept in a cache file and
// renewed in the background.
//
// The configurations are the *.xml files (and NAME/hardwareconfig.xml) of
// the machines/ and extensions/ folders of openMSX's system folder and of
// its user folder (the user's shadow the system's of the same name, as in
// openMSX). Each is asked about with `openmsx -machine NAME -testconfig`, an
// extension with `openmsx -machine HOST -ext NAME -testconfig` on a machine
// that starts; a configuration starts when openMSX ends with status 0. One
// that does not keeps openMSX's "Fatal error" line, and the system ROM it
// names ("Couldn't find ROM file for "MSX BIOS with BASIC ROM" FILE (sha1:
// SHA1).").
//
// Use from a program whose first screen must not wait:
//
//   MachineFinder finder(FindOpenMsx(), "system/machines.txt");
//   finder.Start();                       // reads the cache, renews it in a thread
//   InstalledMachines now = finder.Known();   // at once: the cache's (maybe empty)
//   ...
//   if (finder.Finished()) now = finder.Known();   // the renewed list
//
// The cache is renewed when openMSX's binary (path, size, mtime) or the
// contents of its folders (machines, extensions, systemroms: names, sizes,
// mtimes) differ from those it was made for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machines/machine_config.h"

namespace bramble::machines {

// Where openMSX is and where it keeps its configurations.
struct OpenMsxPaths {
  std::filesystem::path binary;        // the openmsx program; empty: not installed
  std::filesystem::path system_share;  // e.g. /usr/share/openmsx
  std::filesystem::path user_share;    // e.g. ~/.openMSX/share
};

// openMSX as this computer has it: the binary found in PATH; the system
// folder from $OPENMSX_SYSTEM_DATA, else PREFIX/share/openmsx beside the
// binary's PREFIX/bin, else /usr/share/openmsx, /usr/local/share/openmsx; the
// user folder from $OPENMSX_USER_DATA, else $OPENMSX_HOME/share, else
// $HOME/.openMSX/share (the variables openMSX itself reads).
OpenMsxPaths FindOpenMsx();

enum class ConfigKind { Machine, Extension };

struct MachineConfig {
  ConfigKind kind = ConfigKind::Machine;
  std::string name;  // as given to -machine / -ext
  ConfigFacts facts;
  bool starts = false;       // openMSX -testconfig ended with status 0
  std::string problem;       // openMSX's message when it does not start
  std::string missing_file;  // the system ROM it names first, if any
  std::string missing_sha1;  // and its SHA1, if it gives one
  bool disk_interface() const { return kind == ConfigKind::Extension && facts.disk_drive; }
};

struct InstalledMachines {
  std::string fingerprint;             // of openMSX and its folders, when found
  std::string version;                 // "openMSX 18.0", from openmsx -v
  std::vector<MachineConfig> configs;  // machines, then extensions, each by name
  const MachineConfig* Find(ConfigKind kind, std::string_view name) const;
};

// One configuration file found in the folders.
struct ConfigFile {
  ConfigKind kind;
  std::string name;
  std::filesystem::path file;
};

// The configurations of the folders, by kind and name, user's first.
std::vector<ConfigFile> ListConfigs(const OpenMsxPaths& paths);

// A fingerprint of the binary and of the folders' contents: equal as long
// as nothing openMSX reads for its configurations has changed.
std::string Fingerprint(const OpenMsxPaths& paths);

// What one -testconfig answer says: status 0 starts; otherwise the first
// "Fatal error: " line (after "machine: " or "extension: ") is the problem,
// and the first "Couldn't find ROM file for "ID" FILE (sha1: SHA1)" names
// the file.
struct ProbeAnswer {
  bool starts = false;
  std::string problem, missing_file, missing_sha1;
};
ProbeAnswer ReadProbeAnswer(int exit_status, std::string_view output);

// Runs openMSX with ARGUMENTS (headless: SDL's dummy video and audio
// drivers), its output collected; killed after TIMEOUT_SECONDS, or at once
// when *STOP turns true. Returns the exit status (-1 when it could not run
// or was killed) and the output.
struct RunResult {
  int status = -1;
  std::string output;
};
RunResult RunOpenMsx(const std::filesystem::path& binary, const std::vector<std::string>& arguments,
                     int timeout_seconds = 30, const std::atomic<bool>* stop = nullptr);

// Reads every configuration and asks openMSX about it, at most PARALLEL
// openMSX at once, each with a settings file of its own. Extensions are
// tried on the first machine that starts (a C-BIOS MSX2 if there is one);
// with none, no extension starts. Once *STOP is true no more openMSX are
// started, those running are killed, and what is returned is not the whole
// truth. (In discovery.cpp, with the configurations' XML reader.)
InstalledMachines Discover(const OpenMsxPaths& paths, unsigned parallel = 8,
                           const std::atomic<bool>* stop = nullptr);

// The cache file: a text file of one line per configuration. Load gives
// nothing for a missing or unreadable file; Save writes a new file and
// renames it into place.
std::optional<InstalledMachines> LoadInstalledMachines(const std::filesystem::path& cache);
void SaveInstalledMachines(const InstalledMachines& machines, const std::filesystem::path& cache);
// Removes the new copies of CACHE that a save killed half way left
// ("CACHE.new.PID.N" of a process that is gone, changed at least YOUNGEST
// ago); returns how many.
std::size_t SweepStaleCacheCopies(const std::filesystem::path& cache,
                                  std::chrono::seconds youngest = std::chrono::seconds(10));

// The cache when it is still true, else a fresh discovery, saved.
InstalledMachines RenewInstalledMachines(const OpenMsxPaths& paths, const std::filesystem::path& cache,
                                         unsigned parallel = 8);

// How a renewal finds what starts: Discover's arguments and answer. One
// that throws leaves the cache as it was.
using Discoverer = std::function<InstalledMachines(const OpenMsxPaths& paths, unsigned parallel,
                                                   const std::atomic<bool>* stop)>;

// The background form of RenewInstalledMachines for the menu.
class MachineFinder {
 public:
  // Discovers in this process, with Discover (defined in discovery.cpp, so
  // that a program using only the other constructor links no XML reader).
  MachineFinder(OpenMsxPaths paths, std::filesystem::path cache, unsigned parallel = 8);
  // Discovers with DISCOVER, told through its stop flag when to give up.
  MachineFinder(OpenMsxPaths paths, std::filesystem::path cache, unsigned parallel, Discoverer discover);
  // Stops the renewal: the openMSX running end (each within a second or
  // so), no more are started, and nothing half found is kept.
  ~MachineFinder();
  MachineFinder(const MachineFinder&) = delete;
  MachineFinder& operator=(const MachineFinder&) = delete;

  // Reads the cache (what Known gives until the renewal ends) and starts
  // the renewal in a thread of its own. Only the first call does anything.
  void Start();
  // What is known now: the cache's list, then the renewed one.
  InstalledMachines Known() const;
  // True once the renewal has ended (with or without a change).
  bool Finished() const { return finished_.load(); }
  void Wait();
  // CALL is made on the renewal's thread when it ends (with or without a
  // change), or here at once when it has ended; empty for none.
  void WhenFinished(std::function<void()> call);

 private:
  OpenMsxPaths paths_;
  std::filesystem::path cache_;
  unsigned parallel_;
  Discoverer discover_;
  mutable std::mutex mutex_;
  InstalledMachines known_;
  std::atomic<bool> finished_{false};
  std::function<void()> when_finished_;  // under mutex_
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bramble::machines
