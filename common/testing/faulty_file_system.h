// A FileSystem for tests: passes every operation to a real one, counts them,
// keeps a log, and can make the Nth operation fail with a chosen errno. A
// mapping of a file's records (MapRecords) counts as an open; what is looked
// at and written in it makes no call, as in a run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/file_system.h"

namespace bramble::testing {

struct FileEvent {
  FileOperation operation;
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // Operation number `n` (counted from 1 over opens, lengths, reads, writes,
  // flushes, closes, deletes, renames, locks, file identities and entries)
  // fails with `error_number` instead of taking place.
  void FailAt(std::uint64_t n, int error_number) {
    fail_at_ = n;
    error_ = error_number;
  }
  // Every write (or open for writing, or flush) to `path` fails with
  // `error_number`; its records are mapped for reading only.
  void FailWritesTo(std::string path, int error_number) {
    failing_path_ = std::move(path);
    error_ = error_number;
  }

  // A power cut at operation `n`: it does not take place, and the run ends
  // with a thrown Crash (no Failure, so nothing reports it). Until then the
  // file system keeps what a disk would keep of the files in `folders`:
  // a file's bytes as its last flush left them (as they were at this call
  // before that), and the names in a folder as its last flush left them.
  struct Crash {};
  void CrashAt(std::uint64_t n, const std::vector<std::string>& folders);
  // After the crash, with every file of the run closed: the folders as the
  // disk would show them after the power cut. Whatever was written but not
  // flushed is gone, and so is every name made, removed or renamed since
  // its folder was last flushed (leveldb's fault-injection mode).
  void ApplyCrash();
  // The crash model's record of a flush of the file opened as `path`, whose
  // inode was `inode` when it was opened (called by the files it hands out).
  void NoteFileFlushed(const std::string& path, std::uint64_t inode);
  bool models_crash() const { return crash_at_ != 0; }

  std::uint64_t operations() const { return count_; }
  const std::vector<FileEvent>& log() const { return log_; }
  // Number of logged reads of `path` and writes to it.
  std::size_t ReadsFrom(const std::string& path) const { return Count(FileOperation::Read, path); }
  std::size_t WritesTo(const std::string& path) const { return Count(FileOperation::Write, path); }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  std::unique_ptr<MappedRecords> MapRecords(const std::string& path, std::size_t record_size) override;
  // The folder's listings, lookups and opens count as opens, reads and
  // status calls of the path below `path` they name; its files' reads as reads.
  std::unique_ptr<Folder> OpenFolder(const std::string& path) override;
  void Remove(const std::string& path) override;
  // Logged with the path renamed from; `size` is 0.
  void Rename(const std::string& from, const std::string& to) override;
  void FlushDirectory(const std::string& path) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  EntryKind EntryAt(const std::string& path) override;
  std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path,
                                                  const std::string& lock_file = {}) override;

  // Called by the files and folders this system hands out (from any thread);
  // throws when the fault is due.
  void Step(FileOperation operation, const std::string& path, std::uint64_t offset = 0,
            std::uint64_t size = 0);

 private:
  std::size_t Count(FileOperation operation, const std::string& path) const;

  FileSystem& real_;
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::uint64_t fail_at_ = 0;
  int error_ = 0;
  std::string failing_path_;
  // The crash model: the folders, the name each file has on the disk, and
  // each inode's flushed bytes.
  std::uint64_t crash_at_ = 0;
  std::vector<std::string> crash_folders_;
  std::map<std::string, std::uint64_t> durable_names_;
  std::map<std::uint64_t, std::string> flushed_bytes_;
  void NoteFolderFlushed(const std::string& folder);
  std::vector<FileEvent> log_;
};

}  // namespace bramble::testing
