/*
 * Picks the cartridges that have no kept mapper, tries them one after another on a background
 * thread and writes each result to the kept file. TrialJobs makes the work list, the constructor
 * hands it to Run, and Run calls the finder for a job and stores the outcome through KeepFinding.
 * The owner and the thread share three atomics: the destructor sets stop_, Run sets changed_ and
 * done_.
 */
#include "menu/mapper_trials.h"

#include <fstream>
#include <memory>
#include <optional>

#include "machines/trial_folder.h"
#include "menu/zip_member.h"
#include "rom_scan/media_names.h"
#include "rom_scan/sha1.h"

namespace bramble {

namespace {

// The largest ROM a trial takes: the largest MapperCandidates has mappers for.
constexpr std::uint64_t kLargestTrialRom = 4u << 20;

machines::MapperFinding FindMapperOf(const std::string& rom, std::string_view bytes_or_header,
                                     std::uintmax_t size, const std::string& work,
                                     const std::atomic<bool>& stop) {
  machines::OpenMsxTrialRunner runner(work, "openmsx", &stop);
  return machines::FindMapper(runner, rom, size, machines::CartridgeStart(bytes_or_header.substr(0, 4)));
}

}  // namespace

machines::MapperFinding OpenMsxMapperFinder(const TrialJob& job, const std::atomic<bool>& stop) {
  if (job.member.empty()) {
    // Opened at its end, so that tellg gives the size before the header is read from the start.
    std::ifstream in(job.path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    in.seekg(0);
    char header[4] = {};
    in.read(header, sizeof header);
    // gcount keeps a file shorter than four bytes from being padded with the array's zeros.
    return FindMapperOf(job.path, std::string_view(header, static_cast<std::size_t>(in.gcount())), size,
                        kSystemDirectory, stop);
  }
  const std::optional<std::string> bytes = ReadZipMember(job.path, job.index, job.member, kLargestTrialRom);
  // The zip may have changed since the scan, and the result is kept under job.sha1, so it must
  // come from those very bytes.
  if (!bytes || Sha1Hex(Sha1::Of(*bytes)) != job.sha1) return {};
  // The copy and the tries' own folders inside it, all gone with it.
  const std::unique_ptr<machines::TrialFolder> folder = machines::TrialFolder::Make(kSystemDirectory);
  if (!folder) return {};
  const std::string copy = folder->path() + "/cartridge.rom";
  {
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // The flush shows a failed write, such as on a full disk; the block then closes the file
    // before openMSX opens it.
    if (!out.flush()) return {};
  }
  return FindMapperOf(copy, *bytes, bytes->size(), folder->path(), stop);
}

std::vector<TrialJob> TrialJobs(const MenuList& list) {
  std::vector<TrialJob> jobs;
  const OwnedGames& owned = list.owned();
  for (const std::uint32_t image : owned.unknown) {
    // An MSX cartridge: a ColecoVision one (.col) has no mappers to try,
    // nor has a disk or a tape.
    const std::string_view name = owned.NameOf(image);
    if (MediaOfName(name) != RomMedia::kCartridge) continue;
    std::string sha1 = Sha1Hex(owned.scan.Digest(image));
    if (FieldsOfUnknownRom(name, sha1).settings.starts_with("C")) continue;
    // A ROM kept as "?" counts too, so one that no mapper starts is not tried again.
    if (list.mappers().contains(sha1)) continue;
    jobs.push_back({std::move(sha1), owned.scan.Path(owned.scan.FileOf(image)),
                    std::string(owned.scan.Member(image)), owned.scan.ArchiveIndex(image)});
  }
  return jobs;
}

MapperTrials::MapperTrials(FileSystem& files, std::vector<TrialJob> jobs, MapperFinder finder,
                           std::function<void()> on_change)
    : files_(files), on_change_(std::move(on_change)) {
  if (jobs.empty() || !finder) {
    // No thread will run, so busy() has to be false from the start.
    done_ = true;
    return;
  }
  thread_ = std::thread(&MapperTrials::Run, this, std::move(jobs), std::move(finder));
}

MapperTrials::~MapperTrials() {
  // Set before the join, which would otherwise wait for all the remaining jobs.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool KeepFinding(KeptMappers& mappers, const std::string& sha1, const machines::MapperFinding& found) {
  const auto at = mappers.find(sha1);
  // Checked again here because the user may choose a mapper while the ROM's trial is running.
  if (at != mappers.end() && at->second.chosen) return false;
  KeptMapper kept;
  kept.mapper = found.mapper;
  // With no mapper found, a guess that starts is kept as "-" and one that does not as "?".
  kept.none_starts = !found.guess_starts && found.mapper.empty();
  mappers[sha1] = std::move(kept);
  return true;
}

void MapperTrials::Run(std::vector<TrialJob> jobs, MapperFinder finder) {
  for (const TrialJob& job : jobs) {
    if (stop_) break;
    try {
      const machines::MapperFinding found = finder(job, stop_);
      // A try cut short by stop_ may have an incomplete finding, so it is not kept.
      if (!found.ran || stop_) continue;
      UpdateKeptMappers(files_, [&](KeptMappers& mappers) { KeepFinding(mappers, job.sha1, found); });
      // Set after the file is written and before the wake-up, so a woken menu sees the flag and
      // reads the new file.
      changed_ = true;
      if (on_change_) on_change_();
    } catch (const std::exception&) {
      // Out of memory, or the file could not be written: the ROM is tried
      // another time.
    }
  }
  // Set last: once busy() is false, TakeChange already reports the final change.
  done_ = true;
}

}  // namespace bramble
