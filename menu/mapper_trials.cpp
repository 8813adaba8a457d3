#include "menu/mapper_trials.h"

#include <fstream>

#include "rom_scan/media_names.h"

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
  const OwnedGames& owned = list.owned();
  for (const std::uint32_t image : owned.unknown) {
    // A plain MSX cartridge: a ColecoVision one (.col) has no mappers to
    // try, nor has a disk or a tape.
    const std::string_view name = owned.NameOf(image);
    if (!owned.scan.Member(image).empty() || MediaOfName(name) != RomMedia::kCartridge) continue;
    std::string sha1 = Sha1Hex(owned.scan.Digest(image));
    if (FieldsOfUnknownRom(name, sha1).settings.starts_with("C")) continue;
    if (list.mappers().contains(sha1)) continue;
    jobs.push_back({std::move(sha1), owned.scan.Path(owned.scan.FileOf(image))});
  }
  return jobs;
}

MapperTrials::MapperTrials(FileSystem& files, std::vector<TrialJob> jobs, MapperFinder finder)
    : files_(files) {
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

bool KeepFinding(KeptMappers& mappers, const std::string& sha1, const machines::MapperFinding& found) {
  const auto at = mappers.find(sha1);
  if (at != mappers.end() && at->second.chosen) return false;
  KeptMapper kept;
  kept.mapper = found.mapper;
  kept.none_starts = !found.guess_starts && found.mapper.empty();
  mappers[sha1] = std::move(kept);
  return true;
}

void MapperTrials::Run(std::vector<TrialJob> jobs, MapperFinder finder) {
  for (const TrialJob& job : jobs) {
    if (stop_) break;
    try {
      const machines::MapperFinding found = finder(job, stop_);
      if (!found.ran || stop_) continue;
      UpdateKeptMappers(files_, [&](KeptMappers& mappers) { KeepFinding(mappers, job.sha1, found); });
      changed_ = true;
    } catch (const std::exception&) {
      // Out of memory, or the file could not be written: the ROM is tried
      // another time.
    }
  }
  done_ = true;
}

}  // namespace bramble
