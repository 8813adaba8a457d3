/*
 * Reads, writes, grows and flushes files through a descriptor, and turns errno values into the
 * program's own failures. DescriptorFile works from a remembered size: reads are clipped to it,
 * and writes either stay inside it or go through Extend. Extend reserves disk blocks past the end
 * before it writes, and the leftover blocks are given back by a truncation to the size. Beside it
 * stand helpers for paths and for flushing and locking a directory.
 */
#include "common/posix_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace bramble {
namespace {

// The smallest step a growing file reserves ahead; each step at least doubles
// the file, so appending record by record costs a handful of reservations.
constexpr std::uint64_t kMinimumGrowthStep = 64u << 10;

// These are the errors where a smaller request may still succeed, so Reserve tries again with just
// the bytes needed.
bool IsOutOfSpace(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

}  // namespace

bool DirectoryOfExists(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // relative to the current directory
  // A slash at position 0 is kept, so "/a" gives "/" and not an empty path; "/db/a" gives "/db".
  const std::string directory = path.substr(0, slash == 0 ? 1 : slash);
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// ENOENT alone doesn't tell a missing file from a missing directory, so the directory is looked up
// to choose the message. The error number comes in by value, so that lookup can't change it.
void FailOnFile(int error_number, FileOperation operation, const std::string& path,
                std::source_location where) {
  if (error_number == ENOENT && !DirectoryOfExists(path)) Fail(ErrorText::PathNotFound, where);
  FailWithErrno(error_number, operation, where);
}

void FailOnDirectory(int error_number, FileOperation operation, std::source_location where) {
  if (error_number == ENOENT) Fail(ErrorText::PathNotFound, where);
  FailWithErrno(error_number, operation, where);
}

void FailOnOpenForWrite(int error_number, FileOperation operation, const std::string& path,
                        std::source_location where) {
  // An open that refuses symbolic links answers ELOOP, and one that insists on a new file answers
  // EEXIST.
  if (error_number == ELOOP || error_number == EEXIST) Fail(ErrorText::PathFileAccessError, where);
  FailOnFile(error_number, operation, path, where);
}

// Gives the permission bits of the file about to be replaced, or nothing when there is none. lstat
// looks at a symbolic link itself, so a link is refused here instead of being followed.
std::optional<mode_t> ModeOfReplaced(const std::string& path, FileOperation operation) {
  struct stat replaced {};
  if (::lstat(path.c_str(), &replaced) != 0) {
    if (errno == ENOENT) return std::nullopt;
    FailOnFile(errno, operation, path);
  }
  if (S_ISLNK(replaced.st_mode)) Fail(ErrorText::PathFileAccessError);
  if (::access(path.c_str(), W_OK) != 0) FailOnFile(errno, operation, path);
  return replaced.st_mode & 07777;
}

std::uint64_t PageSize() {
  static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

PosixDirectory::PosixDirectory(const std::string& path, FileOperation operation)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_.get() < 0) FailOnDirectory(errno, operation);
}

PosixDirectory::~PosixDirectory() = default;

void PosixDirectory::Sync() {
  // EINVAL: a file system that keeps nothing to flush.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL) FailOnDirectory(errno, FileOperation::Flush);
}

// Doesn't wait: a lock held elsewhere comes back as Held, and a file system without locks as
// NotKept, so the caller can tell the two apart. The lock belongs to the open directory and lasts
// no longer than its descriptor.
PosixDirectory::LockResult PosixDirectory::TryLock() {
  int result;
  while ((result = ::flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result == 0) return LockResult::Taken;
  if (errno == EWOULDBLOCK) return LockResult::Held;
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return LockResult::NotKept;
  FailOnDirectory(errno, FileOperation::Lock);
}

DescriptorFile::~DescriptorFile() {
  if (!open()) return;
  if (reserved_end_ > size_ && ::ftruncate(fd_.get(), static_cast<off_t>(size_)) != 0) {
    // Closing silently: at worst the blocks stay reserved, unseen.
  }
}

// Asks the system each time and renews the remembered size, so a change made by another program is
// noticed here.
std::uint64_t DescriptorFile::Length() {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) FailOnFile(errno, FileOperation::Length, path_);
  size_ = static_cast<std::uint64_t>(info.st_size);
  size_known_ = true;
  return size_;
}

void DescriptorFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (ReadSomeAt(offset, out) != out.size()) Fail(ErrorText::InputPastEndOfFile);
}

// With 100 bytes in the file, a read of 20 at offset 90 gets 10. The offset is checked first, so
// the subtraction can't wrap.
std::size_t DescriptorFile::ReadableCount(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  KnowSize();
  if (offset >= size_) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
}

// True means the write is finished: it was empty, or Extend has done it. False means the bytes lie
// inside the file and the caller must still put them there.
bool DescriptorFile::WriteStarts(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!writable_) FailOnFile(EBADF, FileOperation::Write, path_);
  if (data.empty()) return true;
  KnowSize();
  const std::uint64_t end = offset + data.size();
  // An end below the offset means the sum wrapped around; an end above INT64_MAX would not fit the
  // signed offset of the system calls.
  if (end < offset || end > static_cast<std::uint64_t>(INT64_MAX)) Fail(ErrorText::BadRecordNumber);
  if (end > size_) {
    Extend(offset, data);
    return true;
  }
  written_end_ = std::max(written_end_, end);
  return false;
}

// pread may give fewer bytes than asked, so the loop goes on from where it stopped. Zero means the
// file is now shorter than remembered; the short count is returned, and ReadAt fails on it.
std::size_t DescriptorFile::ReadByCalls(std::uint64_t offset, std::span<std::uint8_t> out,
                                        std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(fd_.get(), out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailOnFile(errno, FileOperation::Read, path_);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void DescriptorFile::Put(std::uint64_t offset, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t put =
        ::pwrite(fd_.get(), data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      // The bytes to write could not be read: they lie in a page of a
      // mapped file that another program cut short.
      if (errno == EFAULT) Fail(ErrorText::InputPastEndOfFile);
      FailOnFile(errno, FileOperation::Write, path_);
    }
    done += static_cast<std::size_t>(put);
  }
}

// The room is reserved first, so a full disk usually shows before a byte is written. The size
// moves only after the whole write succeeded.
void DescriptorFile::Extend(std::uint64_t offset, std::span<const std::uint8_t> data) {
  const std::uint64_t end = offset + data.size();
  Reserve(end);
  const std::uint64_t old_size = size_;
  try {
    Put(offset, data);
  } catch (const Failure&) {
    // Nothing of a failed write stays behind the old end.
    if (::ftruncate(fd_.get(), static_cast<off_t>(old_size)) != 0) {
      // The failure being reported already says what went wrong.
    }
    throw;
  }
  size_ = end;
  written_end_ = std::max(written_end_, end);
}

void DescriptorFile::CutTo(std::uint64_t length) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) FailOnFile(errno, FileOperation::Write, path_);
  size_ = length;
  size_known_ = true;
  // Truncation also frees blocks reserved past the new end, so the next growth must reserve again.
  reserved_end_ = length;
}

void DescriptorFile::Sync() {
  // EINVAL: a file system that keeps nothing to flush.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL) FailOnFile(errno, FileOperation::Flush, path_);
}

// Reserves a known final length in one step. It is only a hint: a refused reservation is not
// reported here.
void DescriptorFile::ExpectLength(std::uint64_t length) {
  if (!open() || !writable_ || length <= reserved_end_ || reservation_unavailable_) return;
  KnowSize();
  if (length <= size_) return;
  const int error_number = Allocate(length);
  if (error_number == 0) {
    reserved_end_ = length;
  } else if (error_number == EOPNOTSUPP || error_number == ENOSYS) {
    reservation_unavailable_ = true;
  }
  // Any other answer (the disk full, the file too large): the writes reserve
  // in steps as ever and the one that needs the room fails.
}

// At 1,000,000 bytes, a 100-byte append aims for 2,000,000, rounded up to 2,031,616, the next
// multiple of 64 KB. At 10,000 bytes the minimum step applies and the target is 131,072.
void DescriptorFile::Reserve(std::uint64_t end) {
  if (end <= reserved_end_ || reservation_unavailable_) return;
  const std::uint64_t step = std::max(kMinimumGrowthStep, size_);
  const std::uint64_t ahead =
      (std::max(end, size_ + step) + kMinimumGrowthStep - 1) / kMinimumGrowthStep * kMinimumGrowthStep;
  // The generous target comes first, then the exact end, so a nearly full disk still takes a write
  // that fits.
  for (const std::uint64_t target : {ahead, end}) {
    const int error_number = Allocate(target);
    if (error_number == 0) {
      reserved_end_ = target;
      return;
    }
    if (error_number == EOPNOTSUPP || error_number == ENOSYS) {
      // This file system reserves nothing ahead; its writes say when it is full.
      reservation_unavailable_ = true;
      return;
    }
    if (!IsOutOfSpace(error_number) || target == end) FailOnFile(error_number, FileOperation::Write, path_);
  }
}

// The file's visible length stays the same, so readers don't see the reserved blocks. The target
// must lie past the size, since fallocate rejects an empty range. The error is returned, not
// thrown, because the callers treat it differently.
int DescriptorFile::Allocate(std::uint64_t target) {
  while (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                     static_cast<off_t>(target - size_)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace bramble
