#include "rom_scan/rom_scan.h"

#include <zip.h>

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
#include "rom_scan/cache_file.h"

namespace bramble {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kScanName = "ROMSCAN";

// No MSX ROM comes near this; a larger file is not read through at every change.
constexpr std::uint64_t kLargestRom = 64u << 20;
// Folders deeper than this are not entered: each open one holds a descriptor.
constexpr int kDeepestFolder = 64;
// How often the watcher hears of the scan.
constexpr auto kWatchStep = std::chrono::milliseconds(50);
constexpr std::size_t kReadBlock = 1 << 17;
constexpr unsigned kMostThreads = 16;
// More central-directory entries than this and an archive is not opened.
constexpr std::size_t kMostZipEntries = 1 << 16;

bool EndsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// What the workers share with the thread that watches them.
struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bytes{0};
};

// Bytes of a file or member, fed to a digest in blocks; false when the scan
// was stopped on the way.
class Digester {
 public:
  explicit Digester(Shared& shared) : shared_(shared), buffer_(kReadBlock) {}
  std::span<std::uint8_t> buffer() { return buffer_; }
  bool Add(std::size_t count) {
    sha1_.Add({buffer_.data(), count});
    shared_.bytes.fetch_add(count, std::memory_order_relaxed);
    return !shared_.stop.load(std::memory_order_relaxed);
  }
  Sha1Digest Finish() { return sha1_.Finish(); }
  bool stopped() const { return shared_.stop.load(std::memory_order_relaxed); }

 private:
  Shared& shared_;
  Sha1 sha1_;
  std::vector<std::uint8_t> buffer_;
};

// What reading one file gave.
struct Outcome {
  enum State { NotRead, Read, Unreadable } state = NotRead;
  std::vector<RomImage> images;
  std::size_t left_out = 0;
};

// The whole file's digest. Reads stop at the largest ROM, whatever the file
// says its size is, so that nothing reads on for ever.
Outcome HashPlainFile(File& file, Digester& digest) {
  Outcome outcome;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = file.ReadSomeAt(total, digest.buffer());
    if (got == 0) break;
    total += got;
    if (total > kLargestRom) {  // too large to be a ROM: holds nothing
      digest.Finish();
      outcome.state = Outcome::Read;
      return outcome;
    }
    if (!digest.Add(got)) return outcome;
  }
  outcome.images.push_back({{}, digest.Finish()});
  outcome.state = Outcome::Read;
  return outcome;
}

// libzip reads the archive through the file, so that a fault of the file
// system is a fault of the archive too, and is told apart from an archive
// that is not one.
struct ZipReader {
  File& file;
  std::uint64_t length = 0;
  std::uint64_t at = 0;
  bool failed = false;
  zip_error_t error{};
};

zip_int64_t ReadForZip(void* state, void* data, zip_uint64_t size, zip_source_cmd_t command) {
  ZipReader& reader = *static_cast<ZipReader*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      reader.at = 0;
      return 0;
    case ZIP_SOURCE_READ:
      try {
        const std::size_t got = reader.file.ReadSomeAt(reader.at, {static_cast<std::uint8_t*>(data), size});
        reader.at += got;
        return static_cast<zip_int64_t>(got);
      } catch (const Failure&) {
        reader.failed = true;
        zip_error_set(&reader.error, ZIP_ER_READ, EIO);
        return -1;
      }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (size < sizeof(zip_stat_t)) {
        zip_error_set(&reader.error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = reader.length;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&reader.error, data, size);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(reader.at, reader.length, data, size, &reader.error);
      if (to < 0) return -1;
      reader.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(reader.at);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&reader.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::uint64_t Little(const std::uint8_t* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Where each entry's local header stands, in central-directory order (the
// order of libzip's indexes), read from the directory itself; nothing when
// it cannot be read so. Many entries may name one local header: its member
// is then inflated once.
std::vector<std::uint64_t> LocalHeaders(File& file, std::uint64_t length) {
  constexpr std::uint64_t kEndSize = 22, kLongestComment = 65535, kLargestDirectory = 64u << 20;
  const std::uint64_t tail_size = std::min(length, kEndSize + kLongestComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  file.ReadAt(length - tail_size, tail);
  std::size_t end = tail.size();
  for (;;) {
    if (end < kEndSize) return {};
    end -= 1;
    if (end + kEndSize <= tail.size() && Little(&tail[end], 4) == 0x06054b50) break;
  }
  const std::uint8_t* record = &tail[end];
  std::uint64_t entries = Little(record + 10, 2);
  std::uint64_t directory_size = Little(record + 12, 4);
  std::uint64_t directory_at = Little(record + 16, 4);
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_at == 0xFFFFFFFF) {
    // Zip64: the locator just before the end record points at the larger one.
    const std::uint64_t end_at = length - tail_size + end;
    if (end_at < 20) return {};
    std::uint8_t locator[20];
    file.ReadAt(end_at - 20, locator);
    if (Little(locator, 4) != 0x07064b50) return {};
    const std::uint64_t large_at = Little(locator + 8, 8);
    if (large_at > length || length - large_at < 56) return {};
    std::uint8_t large[56];
    file.ReadAt(large_at, large);
    if (Little(large, 4) != 0x06064b50) return {};
    entries = Little(large + 32, 8);
    directory_size = Little(large + 40, 8);
    directory_at = Little(large + 48, 8);
  }
  if (directory_size > kLargestDirectory || directory_at > length || directory_size > length - directory_at) {
    return {};
  }
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
  file.ReadAt(directory_at, directory);
  std::vector<std::uint64_t> offsets;
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < entries; ++n) {
    if (directory.size() - at < 46 || Little(&directory[at], 4) != 0x02014b50) return {};
    const std::uint8_t* entry = &directory[at];
    const std::size_t name = Little(entry + 28, 2), extra = Little(entry + 30, 2), comment = Little(entry + 32, 2);
    if (directory.size() - at - 46 < name + extra + comment) return {};
    std::uint64_t offset = Little(entry + 42, 4);
    if (offset == 0xFFFFFFFF) {
      // In the zip64 field, after the sizes that the entry marks as there.
      std::size_t field = at + 46 + name;
      const std::size_t fields_end = field + extra;
      bool found = false;
      while (fields_end - field >= 4 && !found) {
        const std::uint64_t id = Little(&directory[field], 2), size = Little(&directory[field + 2], 2);
        if (fields_end - field - 4 < size) return {};
        if (id == 1) {
          std::size_t skip = 0;
          if (Little(entry + 24, 4) == 0xFFFFFFFF) skip += 8;
          if (Little(entry + 20, 4) == 0xFFFFFFFF) skip += 8;
          if (size < skip + 8) return {};
          offset = Little(&directory[field + 4 + skip], 8);
          found = true;
        }
        field += 4 + size;
      }
      if (!found) return {};
    }
    offsets.push_back(offset);
    at += 46 + name + extra + comment;
  }
  return offsets;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }  // opened for reading: nothing to write back
};

// The ROM members of an archive. An archive libzip cannot read holds none;
// a member that fails to inflate or fails its CRC is left out.
Outcome HashZip(File& file, Digester& digest, const ScanOptions& options) {
  Outcome outcome;
  const std::uint64_t length = file.Length();
  // The directory first: an archive that lists more entries than a
  // collection of ROMs ever has is not opened, so that its directory costs
  // neither the time nor the memory; its entries are all left out.
  std::vector<std::uint64_t> headers = LocalHeaders(file, length);
  if (headers.size() > kMostZipEntries) {
    outcome.state = Outcome::Read;
    outcome.left_out = headers.size();
    return outcome;
  }
  ZipReader reader{file, length};
  zip_error_init(&reader.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(ReadForZip, &reader, &error);
  if (source == nullptr) throw std::bad_alloc();
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    zip_error_fini(&reader.error);
    outcome.state = reader.failed ? Outcome::Unreadable : Outcome::Read;
    return outcome;
  }
  const auto entries = static_cast<zip_uint64_t>(std::max<zip_int64_t>(0, zip_get_num_entries(archive.get(), 0)));
  if (headers.size() != entries) headers.clear();

  // A member already inflated, known by its local header and what the
  // central directory says of it.
  using MemberKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t, std::uint16_t>;
  std::map<MemberKey, Sha1Digest> inflated;
  std::uint64_t spent = 0;
  for (zip_uint64_t i = 0; i < entries && !reader.failed; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || stat.name == nullptr) continue;
    const std::string_view name = stat.name;
    if (name.empty() || name.back() == '/' || !IsRomName(BaseName(name))) continue;
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kLargestRom) continue;
    if (outcome.images.size() >= options.zip_members || spent >= options.zip_bytes) {
      ++outcome.left_out;
      continue;
    }
    const std::optional<MemberKey> key =
        headers.empty() ? std::nullopt
                        : std::optional<MemberKey>({headers[i], stat.comp_size, stat.size, stat.crc, stat.comp_method});
    if (key) {
      if (const auto known = inflated.find(*key); known != inflated.end()) {
        outcome.images.push_back({std::string(name), known->second});
        continue;
      }
    }
    zip_file_t* member = zip_fopen_index(archive.get(), i, 0);
    if (member == nullptr) continue;
    bool whole = true;
    std::uint64_t total = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(member, digest.buffer().data(), digest.buffer().size());
      if (got == 0) break;
      if (got < 0) {  // unreadable, or its CRC does not match
        whole = false;
        break;
      }
      // The size in the archive may be missing or wrong: the limits hold for what is read.
      total += static_cast<std::uint64_t>(got);
      spent += static_cast<std::uint64_t>(got);
      if (total > kLargestRom || spent > options.zip_bytes) {
        whole = false;
        if (spent > options.zip_bytes) ++outcome.left_out;
        break;
      }
      if (!digest.Add(static_cast<std::size_t>(got))) break;
    }
    zip_fclose(member);
    if (digest.stopped()) return Outcome{};
    const Sha1Digest sha1 = digest.Finish();
    if (!whole) continue;
    outcome.images.push_back({std::string(name), sha1});
    if (key) inflated.emplace(*key, sha1);
  }
  archive.reset();
  zip_error_fini(&reader.error);
  outcome.state = reader.failed ? Outcome::Unreadable : Outcome::Read;
  if (reader.failed) outcome.images.clear();
  return outcome;
}

// Tells the watcher of the walk now and then; false once it says stop.
class Pacer {
 public:
  explicit Pacer(ScanWatcher* watcher) : watcher_(watcher), start_(Clock::now()), next_(start_ + kWatchStep) {}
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

// The ROM and zip files under the folder, in byte order of their paths. A
// folder's entries are taken in the order of their names with "/" after a
// sub-folder's, which is the byte order of the paths below them. Folders that
// cannot be entered are passed over, and a folder link is not followed, so a
// loop of links cannot make the walk endless.
void Walk(Folder& folder, const std::string& path, int depth, std::vector<std::string>& found, Pacer& pacer) {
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
    pacer.Walking(found.size(), path);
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
      Walk(*inner, path + "/" + entry.name, depth + 1, found, pacer);
      continue;
    }
    if (IsRomName(entry.name) || IsZipName(entry.name)) found.push_back(path + "/" + entry.name);
  }
}

unsigned ThreadsFor(const ScanOptions& options, std::size_t jobs) {
  const unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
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
// name relative to the folder scanned; nothing for one that is no longer a
// regular file, or that could not be looked up (counted).
std::vector<std::optional<EntryStatus>> StatusOfAll(Folder& root, std::size_t root_length,
                                                    const std::vector<std::string>& paths, const ScanOptions& options,
                                                    ScanCounts& count, Pacer& pacer) {
  std::vector<std::optional<EntryStatus>> statuses(paths.size());
  std::vector<char> failed(paths.size(), 0);
  Shared shared;
  constexpr std::size_t kBatch = 64;
  OnWorkers(
      paths.size(), kBatch, ThreadsFor(options, paths.size() / (4 * kBatch) + 1), shared, pacer,
      [&](unsigned, std::size_t n) {
        try {
          statuses[n] = root.Status(paths[n].substr(root_length));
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
  count.unreadable += static_cast<std::size_t>(std::count(failed.begin(), failed.end(), 1));
  return statuses;
}

// Reads the files of `pending` (indexes into `scan`) on worker threads.
std::vector<Outcome> ReadFiles(Folder& root, std::size_t root_length, const RomScan& scan,
                               const std::vector<std::size_t>& pending, const ScanOptions& options, Pacer& pacer) {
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
        if (found.size <= kLargestRom) {
          try {
            const std::unique_ptr<File> file = root.OpenToRead(found.path.substr(root_length));
            outcome = IsZipName(BaseName(found.path)) ? HashZip(*file, digest, options) : HashPlainFile(*file, digest);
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

bool IsRomName(std::string_view name) {
  return std::any_of(kRomExtensions.begin(), kRomExtensions.end(),
                     [name](std::string_view suffix) { return EndsWithFolded(name, suffix); });
}

bool IsZipName(std::string_view name) { return EndsWithFolded(name, ".zip"); }

bool IsColecoName(std::string_view name) { return EndsWithFolded(name, ".col"); }

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsRomFolderPath(std::string_view path) {
  const std::string_view folder = kRomFolder;
  if (path.size() <= folder.size() + 1 || path.substr(0, folder.size()) != folder || path[folder.size()] != '/' ||
      path.front() == '-') {
    return false;
  }
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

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
  std::vector<std::string> found;
  Walk(*root, folder, 0, found, pacer);
  const std::size_t root_length = folder.size() + 1;
  const std::vector<std::optional<EntryStatus>> statuses =
      pacer.stopped() ? std::vector<std::optional<EntryStatus>>{}
                      : StatusOfAll(*root, root_length, found, options, count, pacer);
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
  auto old = earlier.begin();
  for (std::size_t n = 0; n < found.size(); ++n) {
    if (!statuses[n]) continue;
    const EntryStatus& status = *statuses[n];
    while (old != earlier.end() && old->path < found[n]) ++old;
    if (old != earlier.end() && old->path == found[n] && old->size == status.size && old->mtime_ns == status.mtime_ns) {
      scan.push_back(std::move(*old++));
      ++count.reused;
      continue;
    }
    pending.push_back(scan.size());
    scan.push_back({std::move(found[n]), status.size, status.mtime_ns, {}});
  }
  found = {};
  earlier = {};

  std::vector<Outcome> outcomes = ReadFiles(*root, root_length, scan, pending, options, pacer);
  count.stopped = pacer.stopped();
  std::vector<bool> keep(scan.size(), true);
  for (std::size_t n = 0; n < pending.size(); ++n) {
    Outcome& outcome = outcomes[n];
    if (outcome.state == Outcome::Read) {
      scan[pending[n]].images = std::move(outcome.images);
      count.left_out += outcome.left_out;
      ++count.hashed;
    } else {
      keep[pending[n]] = false;
      if (outcome.state == Outcome::Unreadable) ++count.unreadable;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) scan[kept] = std::move(scan[i]);
    ++kept;
  }
  scan.resize(kept);
  return scan;
}

std::string EncodeRomScan(const RomScan& scan) {
  CacheWriter writer;
  writer.U32(static_cast<std::uint32_t>(scan.size()));
  for (const RomFile& file : scan) {
    writer.Text(file.path);
    writer.U64(file.size);
    writer.U64(static_cast<std::uint64_t>(file.mtime_ns));
    writer.U32(static_cast<std::uint32_t>(file.images.size()));
    for (const RomImage& image : file.images) {
      writer.Text(image.member);
      writer.Raw(DigestText(image.sha1));
    }
  }
  return SealCache(kScanName, kScanVersion, writer.bytes());
}

std::optional<RomScan> DecodeRomScan(std::string_view bytes) {
  const std::optional<std::string> contents = UnsealCache(bytes, kScanName, kScanVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  RomScan scan;
  const std::uint32_t files = reader.U32();
  // Each file takes at least 24 bytes: no count reserves more than the file holds.
  scan.reserve(std::min<std::size_t>(files, reader.left() / 24));
  for (std::uint32_t f = 0; f < files && reader.ok(); ++f) {
    RomFile file;
    file.path = reader.Text();
    if (!IsRomFolderPath(file.path) || (!scan.empty() && !(scan.back().path < file.path))) return std::nullopt;
    file.size = reader.U64();
    file.mtime_ns = static_cast<std::int64_t>(reader.U64());
    const std::uint32_t images = reader.U32();
    for (std::uint32_t i = 0; i < images && reader.ok(); ++i) {
      RomImage image;
      image.member = reader.Text();
      const std::string digest = reader.Raw(image.sha1.size());
      if (reader.ok()) std::memcpy(image.sha1.data(), digest.data(), image.sha1.size());
      file.images.push_back(std::move(image));
    }
    scan.push_back(std::move(file));
  }
  if (!reader.done()) return std::nullopt;
  return scan;
}

}  // namespace bramble
