// The menu's trials of ROMs openMSX does not know, on a thread of their
// own, one ROM and one openMSX at a time, so that the menu never waits for
// them: it takes the results when it has time, keeps them and shows them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "machines/mapper_trial.h"
#include "menu/kept_mappers.h"
#include "menu/menu_list.h"

namespace bramble {

struct TrialJob {
  std::string sha1;  // 40 lower-case hex digits
  std::string path;  // the ROM file, a plain one under roms/
};

// How one ROM is tried; STOP asks it to end early. The menu's own runs
// openMSX (OpenMsxMapperFinder); tests give their own.
using MapperFinder =
    std::function<machines::MapperFinding(const TrialJob& job, const std::atomic<bool>& stop)>;

// The ROM tried in openMSX itself, its work files in system/.
machines::MapperFinding OpenMsxMapperFinder(const TrialJob& job, const std::atomic<bool>& stop);

// The list's ROMs worth trying: those of games the database lacks, plain
// files (a zip member is not tried), with nothing kept for their SHA1.
std::vector<TrialJob> TrialJobs(const MenuList& list);

class MapperTrials {
 public:
  MapperTrials(std::vector<TrialJob> jobs, MapperFinder finder);
  ~MapperTrials();  // stops the try under way and waits for the thread
  MapperTrials(const MapperTrials&) = delete;
  MapperTrials& operator=(const MapperTrials&) = delete;

  // Trials are still to come.
  bool busy() const { return !done_.load(); }
  // What the trials found since the last call: the ROMs tried to the end
  // (one openMSX could not run at all is left for another time).
  std::vector<std::pair<std::string, KeptMapper>> TakeResults();

 private:
  void Run(std::vector<TrialJob> jobs, MapperFinder finder);

  std::atomic<bool> stop_ = false;
  std::atomic<bool> done_ = false;
  std::mutex mutex_;
  std::vector<std::pair<std::string, KeptMapper>> results_;
  std::thread thread_;
};

// The results put among the kept mappers (never over a user's choice) and
// the file written; true when anything changed.
bool KeepResults(FileSystem& files, MenuList& list, std::vector<std::pair<std::string, KeptMapper>> results);

}  // namespace bramble
