#include "common/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/mapped_areas.h"
#include "common/posix_folder.h"

namespace bramble {
namespace {

constexpr std::uint64_t kMinimumMapping = 1u << 20;
// The smallest step a growing file reserves ahead; each step at least doubles
// the file, so appending record by record costs a handful of reservations.
constexpr std::uint64_t kMinimumGrowthStep = 64u << 10;

bool IsOutOfSpace(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

// True when every directory on the way to `path` exists, so a missing entry
// is the file itself and not a directory before it.
bool DirectoryOfExists(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // relative to the current directory
  const std::string directory = path.substr(0, slash == 0 ? 1 : slash);
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A refused operation on `path`. A name the system cannot find is a missing
// file when its directory is there and a missing path when it is not, as DOS
// tells them apart.
[[noreturn]] void FailOnFile(int error_number, FileOperation operation, const std::string& path,
                             std::source_location where = std::source_location::current()) {
  if (error_number == ENOENT && !DirectoryOfExists(path)) Fail(ErrorText::PathNotFound, where);
  FailWithErrno(error_number, operation, where);
}

// A refused operation on directory `path` itself: a name the system cannot
// find is a missing path.
[[noreturn]] void FailOnDirectory(int error_number, FileOperation operation,
                                  std::source_location where = std::source_location::current()) {
  if (error_number == ENOENT) Fail(ErrorText::PathNotFound, where);
  FailWithErrno(error_number, operation, where);
}

// A refused open for writing that follows no link and, for a new file, takes
// no name that stands: a link there (ELOOP) or anything at all (EEXIST) is
// in the way, not a missing path.
[[noreturn]] void FailOnOpenForWrite(int error_number, FileOperation operation, const std::string& path,
                                     std::source_location where = std::source_location::current()) {
  if (error_number == ELOOP || error_number == EEXIST) Fail(ErrorText::PathFileAccessError, where);
  FailOnFile(error_number, operation, path, where);
}

// The directory a path lies in: "system" for "system/msx.bin".
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

void SyncDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FailOnDirectory(errno, FileOperation::Flush);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL) FailOnDirectory(error, FileOperation::Flush);
}

// The permission bits of the regular file at `path`, which must be one we
// may write; nothing when no file stands there. A link there is refused.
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

// The size of a page of memory, which mappings are made of.
std::uint64_t PageSize() {
  static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

class PosixFile final : public File, private MappedAreaOwner {
 public:
  // A replaced file is open for writing only, which no shared mapping takes.
  PosixFile(int fd, bool writable, bool replacing, std::string path)
      : fd_(fd),
        writable_(writable),
        replacing_(replacing),
        path_(std::move(path)),
        map_unavailable_(replacing) {}
  // A renewed file: `fd` is the new file at `path`, which takes the place of
  // `placed_at` when it is closed.
  PosixFile(int fd, std::string path, std::string placed_at) : PosixFile(fd, true, true, std::move(path)) {
    placed_at_ = std::move(placed_at);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override { Release(); }

  std::uint64_t Length() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailOnFile(errno, FileOperation::Length, path_);
    size_ = static_cast<std::uint64_t>(info.st_size);
    size_known_ = true;
    UpdateViewWindow();
    return size_;
  }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (ReadSomeAt(offset, out) != out.size()) Fail(ErrorText::InputPastEndOfFile);
  }

  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    LookForLostPages();
    if (out.empty()) return 0;
    KnowSize();
    if (offset >= size_) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    if (Map(size_)) {
      std::memcpy(out.data(), map_ + offset, count);
      LookForLostPages();
      return count;
    }
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        FailOnFile(errno, FileOperation::Read, path_);
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  void Flush() override {
    LookForLostPages();
    if (fd_ < 0 || !writable_) return;
    CutToEnd();
    if (map_ != nullptr && size_ > 0) {
      const std::uint64_t mapped = std::min<std::uint64_t>(capacity_, (size_ + PageSize() - 1) / PageSize() * PageSize());
      if (::msync(map_, mapped, MS_SYNC) != 0) FailOnFile(errno, FileOperation::Flush, path_);
    }
    // EINVAL: a file system that keeps nothing to flush.
    if (::fsync(fd_) != 0 && errno != EINVAL) FailOnFile(errno, FileOperation::Flush, path_);
    flushed_ = true;
  }

  void Close() override {
    if (fd_ < 0) return;
    LookForLostPages();
    Unmap();
    // A replaced file drops its old contents only now that the new ones are
    // written whole: a write that fails leaves the old file as it was. Any
    // other file gives back the blocks reserved beyond its end.
    CutToEnd();
    const int fd = fd_;
    fd_ = -1;
    if (!placed_at_.empty()) return PlaceRenewed(fd);
    if (::close(fd) != 0 && errno != EINTR) FailOnFile(errno, FileOperation::Close, path_);
  }

  // After a lost page: the mapping goes, and with it the page of zeros. The
  // length stays as this file knows it: a write there meets the cut again
  // and fails, where asking anew would let it grow the file over a hole.
  void DropMapping() override { Unmap(); }

 protected:
  void WriteOutsideWindow(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    LookForLostPages();
    if (!writable_) FailOnFile(EBADF, FileOperation::Write, path_);
    if (data.empty()) return;
    KnowSize();
    const std::uint64_t end = offset + data.size();
    if (end < offset || end > static_cast<std::uint64_t>(INT64_MAX)) Fail(ErrorText::BadRecordNumber);
    if (end > size_) return Extend(offset, data);
    written_end_ = std::max(written_end_, end);
    if (Map(end)) return WriteInPlace(map_ + offset, data);
    Put(offset, data);
  }

  std::span<const std::uint8_t> ViewOutsideWindow(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    LookForLostPages();
    KnowSize();
    if (offset <= size_ && buffer.size() <= size_ - offset && Map(size_)) {
      return {map_ + offset, buffer.size()};
    }
    ReadAt(offset, buffer);
    return buffer;
  }

 private:
  void KnowSize() {
    if (!size_known_) Length();
  }

  // The view window is the mapped part of the file, never past its end.
  void UpdateViewWindow() {
    if (map_ == nullptr) return SetWindow({}, false);
    // A replaced file keeps count of what was written, so its writes all come
    // through here (it is not mapped, being open for writing only).
    SetWindow({map_, static_cast<std::size_t>(std::min(size_, capacity_))}, writable_ && !replacing_);
  }

  // Nothing beyond the end stays: a replaced file is cut to what was
  // written, and blocks reserved ahead are given back.
  void CutToEnd() {
    if (!replacing_ && reserved_end_ <= size_) return;
    const std::uint64_t length = replacing_ ? written_end_ : size_;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) FailOnFile(errno, FileOperation::Write, path_);
    size_ = length;
    size_known_ = true;
    reserved_end_ = length;
    UpdateViewWindow();
  }

  // A write that makes the file longer. The blocks are reserved first, so a
  // full disk shows here as an error and never later as a lost page of the
  // mapping; the data then goes in with one call that also sets the new
  // length, so the file is never seen longer than what was written.
  void Extend(std::uint64_t offset, std::span<const std::uint8_t> data) {
    const std::uint64_t end = offset + data.size();
    Reserve(end);
    const std::uint64_t old_size = size_;
    try {
      Put(offset, data);
    } catch (const Failure&) {
      // Nothing of a failed write stays behind the old end.
      if (::ftruncate(fd_, static_cast<off_t>(old_size)) != 0) {
        // The failure being reported already says what went wrong.
      }
      throw;
    }
    size_ = end;
    written_end_ = std::max(written_end_, end);
    UpdateViewWindow();
  }

  // Reserves the blocks for the file to reach `end` bytes, ahead by a step,
  // without changing its length. When the step does not fit, the room this
  // write needs is all that is asked for; only when that does not fit either
  // is the disk full.
  void Reserve(std::uint64_t end) {
    if (end <= reserved_end_ || reservation_unavailable_) return;
    const std::uint64_t step = std::max(kMinimumGrowthStep, size_);
    const std::uint64_t ahead = (std::max(end, size_ + step) + kMinimumGrowthStep - 1) / kMinimumGrowthStep *
                                kMinimumGrowthStep;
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
      if (!IsOutOfSpace(error_number) || target == end) {
        FailOnFile(error_number, FileOperation::Write, path_);
      }
    }
  }

  // Blocks from the present end up to `target`, the length left as it is.
  int Allocate(std::uint64_t target) {
    while (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_), static_cast<off_t>(target - size_)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  void Put(std::uint64_t offset, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t put = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        FailOnFile(errno, FileOperation::Write, path_);
      }
      done += static_cast<std::size_t>(put);
    }
  }

  // Maps the file so that at least `end` bytes are reachable. Small files are
  // not worth a mapping; a file that cannot be mapped, or one more than the
  // areas the fault handler knows, is read and written with system calls from
  // then on, and holds no area.
  bool Map(std::uint64_t end) {
    if (map_ != nullptr && end <= capacity_) return true;
    if (map_unavailable_ || end < 4096) return false;
    if (!area_.Take(*this)) {
      map_unavailable_ = true;
      return false;
    }
    std::uint64_t capacity = std::max<std::uint64_t>(kMinimumMapping, end * 2);
    capacity = (capacity + PageSize() - 1) / PageSize() * PageSize();
    const int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
    void* area;
    if (map_ != nullptr) {
      area = ::mremap(map_, capacity_, capacity, MREMAP_MAYMOVE);
    } else {
      area = ::mmap(nullptr, capacity, protection, MAP_SHARED, fd_, 0);
    }
    if (area == MAP_FAILED) {
      Unmap();  // the area goes back too
      map_unavailable_ = true;
      return false;
    }
    map_ = static_cast<std::uint8_t*>(area);
    capacity_ = capacity;
    area_.Cover(map_, static_cast<std::size_t>(capacity_));
    UpdateViewWindow();
    return true;
  }

  void Unmap() {
    area_.Release();
    if (map_ != nullptr) ::munmap(map_, capacity_);
    map_ = nullptr;
    capacity_ = 0;
    UpdateViewWindow();
  }

  // After a failure: the file closes silently, its reserved blocks given back;
  // a renewed file goes, the old one left in its place.
  void Release() {
    Unmap();
    if (fd_ >= 0) {
      if (reserved_end_ > size_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        // Closing silently: at worst the blocks stay reserved, unseen.
      }
      ::close(fd_);
      if (!placed_at_.empty()) ::unlink(path_.c_str());
    }
    fd_ = -1;
  }

  // The renewed file, whole, takes its place, with the permissions of the
  // file it replaces; a flushed one with its name on the disk. When it cannot,
  // it goes and the old file stands.
  void PlaceRenewed(int fd) {
    const std::string placed_at = std::exchange(placed_at_, std::string());
    try {
      const std::optional<mode_t> mode = [&]() -> std::optional<mode_t> {
        struct stat standing {};
        // A link is replaced, not followed: its own bits mean nothing.
        if (::lstat(placed_at.c_str(), &standing) == 0 && S_ISLNK(standing.st_mode)) return std::nullopt;
        return ModeOfReplaced(placed_at, FileOperation::Close);
      }();
      if (mode && ::fchmod(fd, *mode) != 0) FailOnFile(errno, FileOperation::Close, path_);
      const int closed = ::close(fd);
      fd = -1;
      if (closed != 0 && errno != EINTR) FailOnFile(errno, FileOperation::Close, path_);
      if (::rename(path_.c_str(), placed_at.c_str()) != 0) FailOnFile(errno, FileOperation::Close, placed_at);
    } catch (const Failure&) {
      if (fd >= 0) ::close(fd);
      ::unlink(path_.c_str());
      throw;
    }
    if (flushed_) SyncDirectory(DirectoryOf(placed_at));
  }

  int fd_;
  bool writable_;
  bool replacing_;
  std::string path_;
  std::uint64_t written_end_ = 0;
  std::uint64_t size_ = 0;
  bool size_known_ = false;
  // Blocks are reserved up to here (0: nothing reserved by this file).
  std::uint64_t reserved_end_ = 0;
  bool reservation_unavailable_ = false;
  std::uint8_t* map_ = nullptr;
  std::uint64_t capacity_ = 0;
  bool map_unavailable_ = false;
  MappedArea area_;  // this file's slot in the fault handler's table while it is mapped
  // A renewed file's name to take when closed; empty for any other file.
  std::string placed_at_;
  bool flushed_ = false;
};

class Posix final : public FileSystem {
 public:
  std::unique_ptr<Folder> OpenFolder(const std::string& path) override { return OpenPosixFolder(path); }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    int fd = -1;
    bool writable = true;
    switch (mode) {
      case OpenMode::Read:
        fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
        writable = false;
        if (fd < 0) FailOnFile(errno, FileOperation::Open, path);
        break;
      case OpenMode::Replace:
        // Not truncated here: Close cuts the file to what was written.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | kOpenFlags, 0666);
        if (fd < 0) FailOnOpenForWrite(errno, FileOperation::OpenForWrite, path);
        break;
      case OpenMode::ReadWrite: {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | kOpenFlags, 0666);
        if (fd < 0) {
          const int first = errno;
          if (first == EACCES || first == EROFS || first == EPERM || first == ELOOP) {
            // Not ours to write, or a link (ELOOP): reading is all a source
            // needs, and nothing is written through a link.
            fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
            writable = false;
          }
          // A link that leads nowhere: nothing is created through it.
          if (fd < 0 && first == ELOOP) Fail(ErrorText::PathFileAccessError);
          if (fd < 0) FailOnFile(errno == ENOENT ? first : errno, FileOperation::Open, path);
        }
        break;
      }
      case OpenMode::CreateNew:
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0600);
        if (fd < 0) FailOnOpenForWrite(errno, FileOperation::Open, path);
        break;
      case OpenMode::Renew: {
        // Whatever a crash left under the new file's name goes first.
        const std::string renewed = path + ".new";
        if (::unlink(renewed.c_str()) != 0 && errno != ENOENT) {
          FailOnFile(errno, FileOperation::OpenForWrite, renewed);
        }
        fd = ::open(renewed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
        if (fd < 0) FailOnOpenForWrite(errno, FileOperation::OpenForWrite, renewed);
        return std::make_unique<PosixFile>(fd, renewed, path);
      }
    }
    // A directory, FIFO or device is no file of the front-end; opened
    // without waiting, it is refused here before anything reads from it.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      FailOnFile(error, FileOperation::Open, path);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      Fail(ErrorText::PathFileAccessError);
    }
    return std::make_unique<PosixFile>(fd, writable, mode == OpenMode::Replace, path);
  }

  void Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) FailOnFile(errno, FileOperation::Remove, path);
  }

  void Rename(const std::string& from, const std::string& to) override {
    const std::optional<mode_t> mode = ModeOfReplaced(to, FileOperation::Rename);
    // The mode is set on the file's own descriptor, which follows no link.
    const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
    if (fd < 0) FailOnOpenForWrite(errno, FileOperation::Rename, from);
    struct stat moved {};
    int error = 0;
    if (::fstat(fd, &moved) != 0) {
      error = errno;
    } else if (!S_ISREG(moved.st_mode)) {
      error = EISDIR;  // nothing but a file takes a file's place
    } else if (mode && ::fchmod(fd, *mode) != 0) {
      error = errno;
    }
    ::close(fd);
    if (error != 0) FailOnFile(error, FileOperation::Rename, from);
    if (::rename(from.c_str(), to.c_str()) != 0) FailOnFile(errno, FileOperation::Rename, to);
  }

  EntryKind EntryAt(const std::string& path) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return S_ISLNK(info.st_mode) ? EntryKind::Link : EntryKind::Other;
    if (errno == ENOENT && DirectoryOfExists(path)) return EntryKind::Absent;
    FailOnFile(errno, FileOperation::Status, path);
  }

  void FlushDirectory(const std::string& path) override { SyncDirectory(path); }

  bool SameFile(const std::string& first, const std::string& second) override {
    struct stat one {};
    struct stat other {};
    if (!StatOf(first, one) || !StatOf(second, other)) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
  }

  std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailOnDirectory(errno, FileOperation::Lock);
    auto lock = std::make_unique<PosixDirectoryLock>(fd);
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return lock;
    if (errno == EWOULDBLOCK) return nullptr;
    // A file system that keeps no locks: the run goes on without one, as it
    // would have before there were locks.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return lock;
    FailOnDirectory(errno, FileOperation::Lock);
  }

 private:
  // Without close-on-exec no started program holds a file of ours, and
  // without waiting a FIFO cannot stop us in open.
  static constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK;

  class PosixDirectoryLock final : public DirectoryLock {
   public:
    explicit PosixDirectoryLock(int fd) : fd_(fd) {}
    ~PosixDirectoryLock() override { ::close(fd_); }
    PosixDirectoryLock(const PosixDirectoryLock&) = delete;
    PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

   private:
    int fd_;
  };

  // False for a missing file; any other failure is thrown.
  static bool StatOf(const std::string& path, struct stat& info) {
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    FailOnFile(errno, FileOperation::Status, path);
  }
};

}  // namespace

void FailOnLostMappedPage(bool writing) {
  DropLostMappings();
  Fail(writing ? ErrorText::DiskFull : ErrorText::InputPastEndOfFile);
}

FileSystem& PosixFileSystem() {
  static Posix files;
  return files;
}

}  // namespace bramble
