#include "menu/mapper_trials.h"

#include <fstream>

#include "update/screen/trailing_blanks.h"

namespace bramble {

machines::MapperFinding OpenMsxMapperFinder(const TrialJob& job, const std::atomic<bool>& stop) {
  std::ifstream in(job.path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto size = static_cast<std::uintmax_t>(in.tellg());
  in.seekg(0);
  char header[4] = {};
  in.read(header, sizeof header);
  machines::OpenMsxTrialRunner runner("system", "openmsx", &stop);
  return machines::FindMapper(
      runner, job.path, size,
      machines::CartridgeStart(std::string_view(header, static_cast<std::size_t>(in.gcount()))));
}

std::vector<TrialJob> TrialJobs(const MenuList& list) {
  std::vector<TrialJob> jobs;
  for (const MenuGame& game : list.unknown_games()) {
    if (!game.rom || !game.rom->member.empty()) continue;
    const std::string sha1 = TrimTrailingBlanks(game.key);
    if (list.mappers().contains(sha1)) continue;
    jobs.push_back({sha1, game.rom->path});
  }
  return jobs;
}

MapperTrials::MapperTrials(std::vector<TrialJob> jobs, MapperFinder finder) {
  if (jobs.empty() || !finder) {
    done_ = true;
    return;
  }
  thread_ = std::thread(&MapperTrials::Run, this, std::move(jobs), std::move(finder));
}

MapperTrials::~MapperTrials() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void MapperTrials::Run(std::vector<TrialJob> jobs, MapperFinder finder) {
  for (const TrialJob& job : jobs) {
    if (stop_) break;
    machines::MapperFinding found;
    try {
      found = finder(job, stop_);
    } catch (const std::exception&) {
      continue;  // out of memory or the like: the ROM is tried another time
    }
    if (!found.ran || stop_) continue;
    KeptMapper kept;
    kept.mapper = found.mapper;
    kept.none_starts = !found.guess_starts && found.mapper.empty();
    const std::lock_guard<std::mutex> lock(mutex_);
    results_.emplace_back(job.sha1, std::move(kept));
  }
  done_ = true;
}

std::vector<std::pair<std::string, KeptMapper>> MapperTrials::TakeResults() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(results_, {});
}

bool KeepResults(FileSystem& files, MenuList& list, std::vector<std::pair<std::string, KeptMapper>> results) {
  if (results.empty()) return false;
  KeptMappers mappers = list.mappers();
  bool changed = false;
  for (auto& [sha1, kept] : results) {
    const auto at = mappers.find(sha1);
    if (at != mappers.end() && at->second.chosen) continue;
    mappers[sha1] = std::move(kept);
    changed = true;
  }
  if (!changed) return false;
  WriteKeptMappers(files, mappers);
  list.SetMappers(std::move(mappers));
  return true;
}

}  // namespace bramble
