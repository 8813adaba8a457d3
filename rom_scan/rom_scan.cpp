#include "rom_scan/rom_scan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/failure.h"
#include "rom_scan/rom_digests.h"
#include "rom_scan/scan_workers.h"

namespace bramble {
namespace {

using rom_digests::Digester;
using rom_digests::kLargestRom;
using rom_digests::Outcome;
using rom_digests::Shared;

// Folders deeper than this are not entered: each open one holds a descriptor.
constexpr int kDeepestFolder = 64;
using scan_workers::OnWorkers;
using scan_workers::Pacer;
using scan_workers::ThreadsFor;

// Where the files of a folder the walk found are looked up and opened: by
// their name in their own folder, kept open, so that no lookup walks the
// path from roms/ again; past the folders kept open, by `prefix` and the
// name in a folder above.
struct FolderPlace {
  Folder* folder;
  std::string prefix;
};

// The folders a walk keeps open for the lookups: at most this many besides
// roms/ itself, each a descriptor; the files of any more are looked up by
// their path from roms/.
constexpr std::size_t kMostOpenFolders = 512;

struct Walked {
  RomScan found;                                 // the files, their status not yet known
  std::vector<FolderPlace> places;               // by folder number
  std::vector<std::unique_ptr<Folder>> folders;  // kept open for the places
  std::string NameIn(std::size_t f) const {
    const FolderPlace& place = places[found.FolderNumber(f)];
    std::string name = place.prefix;
    name += found.Name(f);
    return name;
  }
  Folder& FolderOf(std::size_t f) const { return *places[found.FolderNumber(f)].folder; }
};

// The ROM and zip files under the folder, in byte order of their paths. A
// folder's entries are taken in the order of their names with "/" after a
// sub-folder's, which is the byte order of the paths below them. Folders that
// cannot be entered are passed over, and a folder link is not followed, so a
// loop of links cannot make the walk endless. `place` is where the files of
// this folder are looked up.
void Walk(Folder& folder, const std::string& path, int depth, FolderPlace place, Walked& found,
          Pacer& pacer) {
  std::vector<Folder::Entry> entries;
  try {
    entries = folder.Entries();
  } catch (const Failure&) {
    return;
  }
  for (Folder::Entry& entry : entries) {
    if (entry.folder) entry.name += '/';
  }
  std::sort(entries.begin(), entries.end(),
            [](const Folder::Entry& a, const Folder::Entry& b) { return a.name < b.name; });
  const std::uint32_t number = found.found.AddFolder(path);
  found.places.push_back(place);
  for (Folder::Entry& entry : entries) {
    pacer.Walking(found.found.size(), path);
    if (pacer.stopped()) return;
    if (entry.folder) {
      entry.name.pop_back();
      if (depth >= kDeepestFolder) continue;
      std::unique_ptr<Folder> inner;
      try {
        inner = folder.OpenFolder(entry.name);
      } catch (const Failure&) {
        continue;
      }
      FolderPlace inner_place{place.folder, place.prefix + entry.name + "/"};
      Folder* walked = inner.get();
      if (found.folders.size() < kMostOpenFolders) {
        inner_place = {walked, {}};
        found.folders.push_back(std::move(inner));
      }
      Walk(*walked, path + "/" + entry.name, depth + 1, std::move(inner_place), found, pacer);
      continue;
    }
    if (IsRomName(entry.name) || IsZipName(entry.name)) found.found.AddFile(number, entry.name, 0, 0);
  }
}

// The status of each file the walk found, looked up on worker threads by its
// name in the folder it was found in; nothing for one that is no longer a
// regular file, or that could not be looked up (counted).
std::vector<std::optional<EntryStatus>> StatusOfAll(const Walked& walked, const ScanOptions& options,
                                                    ScanCounts& count, Pacer& pacer) {
  const RomScan& found = walked.found;
  std::vector<std::optional<EntryStatus>> statuses(found.size());
  std::vector<char> failed(found.size(), 0);
  Shared shared;
  constexpr std::size_t kBatch = 64;
  OnWorkers(
      found.size(), kBatch, ThreadsFor(options, found.size() / (4 * kBatch) + 1), shared, pacer,
      [&](unsigned, std::size_t n) {
        try {
          statuses[n] = walked.FolderOf(n).Status(walked.NameIn(n));
        } catch (const std::exception&) {
          failed[n] = 1;
        }
      },
      [&](std::size_t) {
        ScanProgress progress;
        progress.found = found.size();
        progress.folder = std::string(found.Folder(found.size() - 1));
        return progress;
      });
  for (std::size_t n = 0; n < found.size(); ++n) {
    if (failed[n] != 0) count.unreadable_paths.push_back(found.Path(n));
  }
  count.unreadable = count.unreadable_paths.size();
  return statuses;
}

// Reads the files of `pending` (numbers of the walk's files) on worker threads.
std::vector<Outcome> ReadFiles(const Walked& walked, const std::vector<std::optional<EntryStatus>>& statuses,
                               const std::vector<std::uint32_t>& pending, const ScanOptions& options,
                               Pacer& pacer) {
  std::vector<Outcome> outcomes(pending.size());
  Shared shared;
  const unsigned threads = ThreadsFor(options, pending.size());
  std::vector<std::unique_ptr<Digester>> digests;
  for (unsigned t = 0; t < threads; ++t) digests.push_back(std::make_unique<Digester>(shared));
  std::atomic<std::size_t> latest{0};  // the file started last, for the folder shown
  OnWorkers(
      pending.size(), 1, threads, shared, pacer,
      [&](unsigned worker, std::size_t n) {
        latest.store(n, std::memory_order_relaxed);
        Digester& digest = *digests[worker];
        const std::size_t f = pending[n];
        Outcome outcome;
        outcome.state = Outcome::Read;  // a file too large for a ROM holds nothing, and is not read
        outcome.skipped = SkipReason::kTooLarge;
        if (statuses[f]->size <= kLargestRom) {
          try {
            const std::unique_ptr<File> file = walked.FolderOf(f).OpenToRead(walked.NameIn(f));
            outcome = IsZipName(walked.found.Name(f))
                          ? rom_digests::HashZip(*file, digest, options)
                          : rom_digests::HashPlainFile(*file, digest, SmallestOf(walked.found.Name(f)));
          } catch (const std::exception&) {
            outcome = Outcome{};
            outcome.state = Outcome::Unreadable;
            digest.Finish();
          }
        }
        outcomes[n] = std::move(outcome);
      },
      [&](std::size_t finished) {
        ScanProgress progress;
        progress.walking = false;
        progress.found = walked.found.size();
        progress.to_read = pending.size();
        progress.read = finished;
        progress.bytes = shared.bytes.load(std::memory_order_relaxed);
        progress.folder = std::string(walked.found.Folder(pending[latest.load(std::memory_order_relaxed)]));
        return progress;
      });
  return outcomes;
}

constexpr std::uint32_t kNotEarlier = UINT32_MAX;

// For each file the walk found with its status, the earlier scan's file of
// the same path, size and time, if there is one; both are in path order. Two
// files of one folder are told apart by their names alone.
std::vector<std::uint32_t> TakenFromEarlier(const RomScan& found,
                                            const std::vector<std::optional<EntryStatus>>& statuses,
                                            const RomScan& earlier) {
  std::vector<std::uint32_t> taken(found.size(), kNotEarlier);
  if (earlier.empty()) return taken;
  std::unordered_map<std::string_view, std::uint32_t> found_folders;
  for (std::uint32_t f = 0; f < found.folder_count(); ++f) found_folders.emplace(found.FolderAt(f), f);
  std::vector<std::uint32_t> same_folder(earlier.folder_count(), kNotEarlier);  // the walk's number of each
  for (std::uint32_t f = 0; f < earlier.folder_count(); ++f) {
    if (const auto at = found_folders.find(earlier.FolderAt(f)); at != found_folders.end())
      same_folder[f] = at->second;
  }
  std::string path;
  std::string old_path;
  const auto order = [&](std::size_t old, std::size_t n) {
    if (same_folder[earlier.FolderNumber(old)] == found.FolderNumber(n))
      return earlier.Name(old).compare(found.Name(n));
    earlier.PathInto(old, old_path);
    found.PathInto(n, path);
    return std::string_view(old_path).compare(path);
  };
  std::size_t old = 0;
  for (std::size_t n = 0; n < found.size() && old < earlier.size(); ++n) {
    if (!statuses[n]) continue;
    int at = order(old, n);
    while (at < 0 && ++old < earlier.size()) at = order(old, n);
    if (old < earlier.size() && at == 0 && earlier.FileSize(old) == statuses[n]->size &&
        earlier.MtimeNs(old) == statuses[n]->mtime_ns) {
      taken[n] = static_cast<std::uint32_t>(old);
    }
  }
  return taken;
}

}  // namespace

RomScan ScanRoms(FileSystem& files, const std::string& folder, RomScan earlier, ScanCounts* counts,
                 const ScanOptions& options) {
  return ScanRomsAskingEarlier(
      files, folder, [&earlier] { return std::move(earlier); }, counts, options);
}

RomScan ScanRomsAskingEarlier(FileSystem& files, const std::string& folder,
                              const std::function<RomScan()>& earlier_scan, ScanCounts* counts,
                              const ScanOptions& options) {
  ScanCounts ignored;
  ScanCounts& count = counts != nullptr ? *counts : ignored;
  count = ScanCounts{};
  std::unique_ptr<Folder> root;
  try {
    root = files.OpenFolder(folder);
  } catch (const Failure&) {
    return {};
  }
  Pacer pacer(options.watcher);
  Walked walked;
  Walk(*root, folder, 0, {root.get(), {}}, walked, pacer);
  const RomScan& found = walked.found;
  std::vector<std::optional<EntryStatus>> statuses = pacer.stopped()
                                                         ? std::vector<std::optional<EntryStatus>>{}
                                                         : StatusOfAll(walked, options, count, pacer);
  RomScan earlier = earlier_scan();
  if (pacer.stopped()) {
    // Stopped before the folder was known: what was known is the earlier scan.
    count.stopped = true;
    count.reused = earlier.size();
    return earlier;
  }

  // The walk and the earlier scan merged: a file whose size and time still
  // agree is taken as it was, any other is read.
  const std::vector<std::uint32_t> taken = TakenFromEarlier(found, statuses, earlier);
  std::vector<std::uint32_t> pending;
  for (std::size_t n = 0; n < found.size(); ++n) {
    if (statuses[n] && taken[n] == kNotEarlier) pending.push_back(static_cast<std::uint32_t>(n));
  }
  std::vector<Outcome> outcomes = ReadFiles(walked, statuses, pending, options, pacer);
  count.stopped = pacer.stopped();

  RomScan scan;
  for (std::uint32_t f = 0; f < found.folder_count(); ++f) scan.AddFolder(found.FolderAt(f));
  {
    // Room for it all at once: no array of the scan grows, nor is copied.
    std::size_t kept = 0, images = 0, names = 0, members = 0;
    std::size_t next = 0;
    for (std::size_t n = 0; n < found.size(); ++n) {
      if (!statuses[n]) continue;
      if (taken[n] != kNotEarlier) {
        for (std::size_t i = earlier.FirstImage(taken[n]); i < earlier.EndImage(taken[n]); ++i) {
          members += earlier.Member(i).size();
          ++images;
        }
      } else {
        const Outcome& outcome = outcomes[next++];
        if (outcome.state != Outcome::Read) continue;
        images += outcome.images.size() + (outcome.whole ? 1 : 0);
        for (const RomImage& image : outcome.images) members += image.member.size();
      }
      ++kept;
      names += found.Name(n).size();
    }
    scan.Reserve(kept, images, names, members);
  }
  std::size_t next = 0;  // into pending and outcomes
  for (std::size_t n = 0; n < found.size(); ++n) {
    if (!statuses[n]) continue;
    if (taken[n] != kNotEarlier) {
      scan.AddFileOf(earlier, taken[n], found.FolderNumber(n));
      ++count.reused;
      continue;
    }
    Outcome& outcome = outcomes[next++];
    if (outcome.state == Outcome::Read) {
      scan.AddFile(found.FolderNumber(n), found.Name(n), statuses[n]->size, statuses[n]->mtime_ns,
                   outcome.skipped, static_cast<std::uint32_t>(outcome.left_out));
      if (outcome.whole) scan.AddImage({}, outcome.sha1, 0);
      for (const RomImage& image : outcome.images) scan.AddImage(image.member, image.sha1, image.index);
      count.left_out += outcome.left_out;
      ++count.hashed;
    } else if (outcome.state == Outcome::Unreadable) {
      count.unreadable_paths.push_back(found.Path(n));
    }
    outcome = Outcome{};
  }
  std::sort(count.unreadable_paths.begin(), count.unreadable_paths.end());
  count.unreadable = count.unreadable_paths.size();
  scan.Shrink();
  return scan;
}

}  // namespace bramble
