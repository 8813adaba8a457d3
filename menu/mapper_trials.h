// The menu's trials of ROMs openMSX does not know, on a thread of their
// own, one ROM and one openMSX at a time, so that the menu never waits for
// them: it takes the results when it has time, keeps them and shows them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machines/mapper_trial.h"
#include "menu/kept_mappers.h"
#include "menu/menu_list.h"

namespace bramble {

struct TrialJob {
  std::string sha1;         // 40 lower-case hex digits
  std::string path;         // the ROM file under roms/, or the zip that holds it
  std::string member;       // the ROM's name in that zip; empty for a plain file
  std::uint32_t index = 0;  // and its index there (libzip's)
};

// How one ROM is tried; STOP asks it to end early. The menu's own runs
// openMSX (OpenMsxMapperFinder); tests give their own.
using MapperFinder =
    std::function<machines::MapperFinding(const TrialJob& job, const std::atomic<bool>& stop)>;

// The ROM tried in openMSX itself, its work files in system/. A zip's
// member is copied into a trial folder of its own first (only when it still
// holds the bytes of its SHA1), and openMSX is handed the copy.
machines::MapperFinding OpenMsxMapperFinder(const TrialJob& job, const std::atomic<bool>& stop);

// The list's ROMs worth trying: those of games the database lacks, plain
// files and zip members alike, MSX cartridges (not .col, nor a disk or a
// tape), with nothing kept for their SHA1.
std::vector<TrialJob> TrialJobs(const MenuList& list);

// Each ROM tried to the end is kept in the file at once (never over a
// user's choice); one openMSX could not run at all is left for another time.
class MapperTrials {
 public:
  // ON_CHANGE is called on the trials' thread after each change of the
  // file (the menu's wake-up).
  MapperTrials(FileSystem& files, std::vector<TrialJob> jobs, MapperFinder finder,
               std::function<void()> on_change = {});
  ~MapperTrials();  // stops the try under way and waits for the thread
  MapperTrials(const MapperTrials&) = delete;
  MapperTrials& operator=(const MapperTrials&) = delete;

  // Trials are still to come.
  bool busy() const { return !done_.load(); }
  // The file has changed since the last call.
  bool TakeChange() { return changed_.exchange(false); }

 private:
  void Run(std::vector<TrialJob> jobs, MapperFinder finder);

  FileSystem& files_;
  std::function<void()> on_change_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> done_ = false;
  std::atomic<bool> changed_ = false;
  std::thread thread_;
};

// Puts what one ROM's trial found among MAPPERS, unless the user chose
// that ROM's mapper; true when it did.
bool KeepFinding(KeptMappers& mappers, const std::string& sha1, const machines::MapperFinding& found);

}  // namespace bramble
