#include "rom_scan/rom_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "common/failure.h"
#include "rom_scan/rom_digests.h"

namespace bramble {
namespace {

using Clock = std::chrono::steady_clock;
using rom_digests::Digester;
using rom_digests::kLargestRom;
using rom_digests::Outcome;
using rom_digests::Shared;

// Folders deeper than this are not entered: each open one holds a descriptor.
constexpr int kDeepestFolder = 64;
// How often the watcher hears of the scan.
constexpr auto kWatchStep = std::chrono::milliseconds(50);
constexpr unsigned kMostThreads = 16;

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Tells the watcher of the walk now and then; false once it says stop.
class Pacer {
 public:
  explicit Pacer(ScanWatcher* watcher)
      : watcher_(watcher), start_(Clock::now()), next_(start_ + kWatchStep) {}
  bool stopped() const { return stopped_; }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  // Between the entries of a walk: the clock is looked at every 64 of them.
  void Walking(std::size_t found, std::string_view folder) {
    if (watcher_ == nullptr || ++entries_ % 64 != 0 || Clock::now() < next_) return;
    ScanProgress progress;
    progress.found = found;
    progress.folder = std::string(folder);
    Tell(progress);
  }
  void Tell(ScanProgress& progress) {
    if (watcher_ == nullptr || stopped_) return;
    progress.seconds = Seconds();
    next_ = Clock::now() + kWatchStep;
    if (!watcher_->KeepScanning(progress)) stopped_ = true;
  }

 private:
  ScanWatcher* watcher_;
  Clock::time_point start_;
  Clock::time_point next_;
  std::size_t entries_ = 0;
  bool stopped_ = false;
};

// Where a file the walk found is looked up and opened: by its name in its
// own folder, kept open, so that no lookup walks the path from roms/ again.
struct Located {
  Folder* folder;
  std::size_t name_at;  // where the name relative to `folder` starts in the path
};

// The folders a walk keeps open for the lookups: at most this many besides
// roms/ itself, each a descriptor; the files of any more are looked up by
// their path from roms/.
constexpr std::size_t kMostOpenFolders = 512;

struct Walked {
  std::vector<std::string> paths;
  std::vector<Located> places;                   // by path
  std::vector<std::unique_ptr<Folder>> folders;  // kept open for the places
};

// The ROM and zip files under the folder, in byte order of their paths. A
// folder's entries are taken in the order of their names with "/" after a
// sub-folder's, which is the byte order of the paths below them. Folders that
// cannot be entered are passed over, and a folder link is not followed, so a
// loop of links cannot make the walk endless. `place` is where the files of
// this folder are looked up: the folder itself, or roms/ with the path.
void Walk(Folder& folder, const std::string& path, int depth, Located place, Walked& found, Pacer& pacer) {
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
  for (Folder::Entry& entry : entries) {
    pacer.Walking(found.paths.size(), path);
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
      const std::string inner_path = path + "/" + entry.name;
      Located inner_place = place;
      Folder* walked = inner.get();
      if (found.folders.size() < kMostOpenFolders) {
        inner_place = {walked, inner_path.size() + 1};
        found.folders.push_back(std::move(inner));
      }
      Walk(*walked, inner_path, depth + 1, inner_place, found, pacer);
      continue;
    }
    if (IsRomName(entry.name) || IsZipName(entry.name)) {
      found.paths.push_back(path + "/" + entry.name);
      found.places.push_back(place);
    }
  }
}

unsigned ThreadsFor(const ScanOptions& options, std::size_t jobs) {
  const unsigned threads =
      options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({threads, kMostThreads, jobs}));
}

// Runs work(worker, n) for every n below `jobs` on `threads` worker threads,
// each taking the next `batch` of them as it is done, while this thread tells
// the pacer what progress(done) says every watch step. Stops early, leaving
// the rest undone, once the pacer says stop.
template <typename Work, typename Progress>
void OnWorkers(std::size_t jobs, std::size_t batch, unsigned threads, Shared& shared, Pacer& pacer, Work work,
               Progress progress) {
  if (jobs == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::thread> workers;
  // However this thread leaves (the watcher may throw), the workers stop
  // first and are waited for.
  struct Joiner {
    std::vector<std::thread>& workers;
    Shared& shared;
    ~Joiner() {
      shared.stop.store(true);
      for (std::thread& worker : workers) worker.join();
    }
  } joiner{workers, shared};
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (;;) {
        const std::size_t first = next.fetch_add(batch);
        if (first >= jobs || shared.stop.load(std::memory_order_relaxed)) break;
        const std::size_t end = std::min(jobs, first + batch);
        for (std::size_t n = first; n < end; ++n) work(t, n);
        if (finished.fetch_add(end - first) + (end - first) == jobs) {
          const std::lock_guard<std::mutex> hold(mutex);
          done.notify_one();
        }
      }
    });
  }
  const auto all_done = [&] { return finished.load() == jobs; };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (done.wait_for(lock, kWatchStep, all_done)) return;
    }
    ScanProgress now = progress(finished.load());
    pacer.Tell(now);
    if (pacer.stopped()) return;
  }
}

// The status of each file the walk found, looked up on worker threads by its
// name in the folder it was found in; nothing for one that is no longer a
// regular file, or that could not be looked up (counted).
std::vector<std::optional<EntryStatus>> StatusOfAll(const Walked& walked, const ScanOptions& options,
                                                    ScanCounts& count, Pacer& pacer) {
  const std::vector<std::string>& paths = walked.paths;
  std::vector<std::optional<EntryStatus>> statuses(paths.size());
  std::vector<char> failed(paths.size(), 0);
  Shared shared;
  constexpr std::size_t kBatch = 64;
  OnWorkers(
      paths.size(), kBatch, ThreadsFor(options, paths.size() / (4 * kBatch) + 1), shared, pacer,
      [&](unsigned, std::size_t n) {
        try {
          const Located& place = walked.places[n];
          statuses[n] = place.folder->Status(paths[n].substr(place.name_at));
        } catch (const std::exception&) {
          failed[n] = 1;
        }
      },
      [&](std::size_t) {
        ScanProgress progress;
        progress.found = paths.size();
        progress.folder = std::string(FolderOf(paths.back()));
        return progress;
      });
  for (std::size_t n = 0; n < paths.size(); ++n) {
    if (failed[n] != 0) count.unreadable_paths.push_back(paths[n]);
  }
  count.unreadable = count.unreadable_paths.size();
  return statuses;
}

// Reads the files of `pending` (indexes into `scan`, each looked up at its
// place) on worker threads.
std::vector<Outcome> ReadFiles(const RomScan& scan, const std::vector<std::size_t>& pending,
                               const std::vector<Located>& places, const ScanOptions& options, Pacer& pacer) {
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
        const RomFile& found = scan[pending[n]];
        Outcome outcome;
        outcome.state = Outcome::Read;  // a file too large for a ROM holds nothing, and is not read
        outcome.skipped = SkipReason::kTooLarge;
        if (found.size <= kLargestRom) {
          try {
            const Located& place = places[n];
            const std::unique_ptr<File> file = place.folder->OpenToRead(found.path.substr(place.name_at));
            outcome = IsZipName(BaseName(found.path))
                          ? rom_digests::HashZip(*file, digest, options)
                          : rom_digests::HashPlainFile(*file, digest, SmallestOf(found.path));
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
        progress.found = scan.size();
        progress.to_read = pending.size();
        progress.read = finished;
        progress.bytes = shared.bytes.load(std::memory_order_relaxed);
        progress.folder = std::string(FolderOf(scan[pending[latest.load(std::memory_order_relaxed)]].path));
        return progress;
      });
  return outcomes;
}

}  // namespace

RomScan ScanRoms(FileSystem& files, const std::string& folder, RomScan earlier, ScanCounts* counts,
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
  Walk(*root, folder, 0, {root.get(), folder.size() + 1}, walked, pacer);
  std::vector<std::string>& found = walked.paths;
  const std::vector<std::optional<EntryStatus>> statuses = pacer.stopped()
                                                               ? std::vector<std::optional<EntryStatus>>{}
                                                               : StatusOfAll(walked, options, count, pacer);
  if (pacer.stopped()) {
    // Stopped before the folder was known: what was known is the earlier scan.
    count.stopped = true;
    count.reused = earlier.size();
    return earlier;
  }

  // The walk and the earlier scan, both in path order, merged: a file whose
  // size and time still agree is taken as it was, any other is read.
  RomScan scan;
  scan.reserve(found.size());
  std::vector<std::size_t> pending;
  std::vector<Located> pending_places;  // by pending
  auto old = earlier.begin();
  for (std::size_t n = 0; n < found.size(); ++n) {
    if (!statuses[n]) continue;
    const EntryStatus& status = *statuses[n];
    while (old != earlier.end() && old->path < found[n]) ++old;
    if (old != earlier.end() && old->path == found[n] && old->size == status.size &&
        old->mtime_ns == status.mtime_ns) {
      scan.push_back(std::move(*old++));
      ++count.reused;
      continue;
    }
    pending.push_back(scan.size());
    pending_places.push_back(walked.places[n]);
    scan.push_back({std::move(found[n]), status.size, status.mtime_ns, {}});
  }
  found = {};
  walked.places = {};
  earlier = {};

  std::vector<Outcome> outcomes = ReadFiles(scan, pending, pending_places, options, pacer);
  count.stopped = pacer.stopped();
  std::vector<bool> keep(scan.size(), true);
  for (std::size_t n = 0; n < pending.size(); ++n) {
    Outcome& outcome = outcomes[n];
    RomFile& file = scan[pending[n]];
    if (outcome.state == Outcome::Read) {
      file.images = std::move(outcome.images);
      file.skipped = outcome.skipped;
      file.left_out = static_cast<std::uint32_t>(outcome.left_out);
      count.left_out += outcome.left_out;
      ++count.hashed;
    } else {
      keep[pending[n]] = false;
      if (outcome.state == Outcome::Unreadable) count.unreadable_paths.push_back(file.path);
    }
  }
  std::sort(count.unreadable_paths.begin(), count.unreadable_paths.end());
  count.unreadable = count.unreadable_paths.size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) scan[kept] = std::move(scan[i]);
    ++kept;
  }
  scan.resize(kept);
  return scan;
}

}  // namespace bramble
