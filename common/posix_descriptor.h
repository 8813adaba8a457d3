// What the real file system's files and directories share: the failures of
// a call on a path, and a file reached through its descriptor with system
// calls (lengths, reads and writes, growth that reserves its blocks ahead).
// For file_system.cpp and the two kinds of file: a mapped record file
// (mapped_record_file) and a file written whole (whole_file).
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/file_system.h"
#include "common/unique_fd.h"

namespace bramble {

// True when every directory on the way to `path` exists, so a missing entry
// is the file itself and not a directory before it.
bool DirectoryOfExists(const std::string& path);

// The directory a path lies in: "system" for "system/msx.bin".
std::string DirectoryOf(const std::string& path);

// A refused operation on `path`. A name the system cannot find is a missing
// file when its directory is there and a missing path when it is not, as DOS
// tells them apart.
[[noreturn]] void FailOnFile(int error_number, FileOperation operation, const std::string& path,
                             std::source_location where = std::source_location::current());

// A refused operation on directory `path` itself: a name the system cannot
// find is a missing path.
[[noreturn]] void FailOnDirectory(int error_number, FileOperation operation,
                                  std::source_location where = std::source_location::current());

// A refused open for writing that follows no link and, for a new file, takes
// no name that stands: a link there (ELOOP) or anything at all (EEXIST) is
// in the way, not a missing path.
[[noreturn]] void FailOnOpenForWrite(int error_number, FileOperation operation, const std::string& path,
                                     std::source_location where = std::source_location::current());

// The permission bits of the regular file at `path`, which must be one we
// may write; nothing when no file stands there. A link there is refused.
std::optional<mode_t> ModeOfReplaced(const std::string& path, FileOperation operation);

// The size of a page of memory, which mappings are made of.
std::uint64_t PageSize();

// A directory held open by its descriptor: put on the disk, or locked.
class PosixDirectory {
 public:
  // Fails as the operation `operation` on the directory would.
  PosixDirectory(const std::string& path, FileOperation operation);
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;
  ~PosixDirectory();

  // Puts the directory's entries on the disk.
  void Sync();
  // The flock lock for this run alone, without waiting: taken, held by
  // another run, or not kept by this file system.
  enum class LockResult { Taken, Held, NotKept };
  LockResult TryLock();

 private:
  UniqueFd fd_;
};

// A file reached through its descriptor with system calls. The length is
// what was written; a write past the end reserves the blocks ahead in
// steps (doubling, at least 64 KB), so a full disk shows as "Disk full" at
// the write that needs the room; what is reserved beyond the end is given
// back when the file is flushed or closed.
class DescriptorFile : public File {
 public:
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  std::uint64_t Length() override;
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void ExpectLength(std::uint64_t length) override;

 protected:
  DescriptorFile(UniqueFd fd, bool writable, std::string path)
      : fd_(std::move(fd)), writable_(writable), path_(std::move(path)) {}
  // Closes silently, the reserved blocks given back (after a failure).
  ~DescriptorFile() override;

  void KnowSize() {
    if (!size_known_) Length();
  }

  // How many of out.size() bytes at `offset` the file holds.
  std::size_t ReadableCount(std::uint64_t offset, std::span<std::uint8_t> out);
  // The start every write shares: a write that makes the file longer
  // (Extend). True when that
  // was all there was to do; otherwise the bytes lie inside the file and
  // are the caller's to put there.
  bool WriteStarts(std::uint64_t offset, std::span<const std::uint8_t> data);
  // Reads with calls what there is of `count` bytes at `offset`, inside the
  // known length.
  std::size_t ReadByCalls(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t count);
  // Writes all of `data` at `offset` with calls. Bytes that cannot be read
  // (a lost page of a mapping they lie in) fail with "Input past end of file".
  void Put(std::uint64_t offset, std::span<const std::uint8_t> data);
  // A write that makes the file longer: the blocks reserved first, then the
  // data in one call that also sets the new length, so the file is never
  // seen longer than what was written, and nothing of a failed write stays.
  void Extend(std::uint64_t offset, std::span<const std::uint8_t> data);
  // The file cut to `length` bytes, the reservation with it.
  void CutTo(std::uint64_t length);
  // Blocks reserved beyond the end are given back.
  void GiveBackReservation() {
    if (reserved_end_ > size_) CutTo(size_);
  }
  // Puts what was written on the disk (fsync).
  void Sync();
  // Closes the descriptor. What the disk could refuse, a Flush (fsync)
  // has reported; the close's own answer on a local file system says
  // nothing more, and the descriptor is gone whatever it says.
  void CloseDescriptor() { fd_.reset(); }
  // Takes the descriptor away from this file, which then holds none.
  UniqueFd ReleaseDescriptor() { return std::move(fd_); }
  bool open() const { return fd_.get() >= 0; }

  UniqueFd fd_;
  const bool writable_;
  const std::string path_;
  std::uint64_t size_ = 0;
  bool size_known_ = false;
  // The end of the bytes written through this file.
  std::uint64_t written_end_ = 0;

 private:
  // Reserves the blocks for the file to reach `end` bytes, ahead by a step,
  // without changing its length. When the step does not fit, the room this
  // write needs is all that is asked for; only when that does not fit either
  // is the disk full.
  void Reserve(std::uint64_t end);
  // Blocks from the present end up to `target`, the length left as it is.
  int Allocate(std::uint64_t target);

  // Blocks are reserved up to here (0: nothing reserved by this file).
  std::uint64_t reserved_end_ = 0;
  bool reservation_unavailable_ = false;
};

}  // namespace bramble
