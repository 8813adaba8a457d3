#include "common/file_system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <source_location>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/failure.h"

namespace bramble {
namespace {

constexpr std::uint64_t kMinimumMapping = 1u << 20;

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

class PosixFile final : public File {
 public:
  PosixFile(int fd, bool writable, bool replacing, std::string path)
      : fd_(fd), writable_(writable), replacing_(replacing), path_(std::move(path)) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override { Release(); }

  std::uint64_t Length() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailOnFile(errno, FileOperation::Length, path_);
    size_ = static_cast<std::uint64_t>(info.st_size);
    size_known_ = true;
    return size_;
  }

  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (ReadSomeAt(offset, out) != out.size()) Fail(ErrorText::InputPastEndOfFile);
  }

  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (out.empty()) return 0;
    KnowSize();
    if (offset >= size_) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    if (Map(size_)) {
      std::memcpy(out.data(), map_ + offset, count);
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

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!writable_) FailOnFile(EBADF, FileOperation::Write, path_);
    if (data.empty()) return;
    KnowSize();
    const std::uint64_t end = offset + data.size();
    if (end < offset || end > static_cast<std::uint64_t>(INT64_MAX)) Fail(ErrorText::BadRecordNumber);
    if (end > size_) Grow(end);
    written_end_ = std::max(written_end_, end);
    if (Map(end)) {
      std::memcpy(map_ + offset, data.data(), data.size());
      return;
    }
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

  void Close() override {
    if (fd_ < 0) return;
    Unmap();
    // A replaced file drops its old contents only now that the new ones are
    // written whole: a write that fails leaves the old file as it was.
    if (replacing_ && ::ftruncate(fd_, static_cast<off_t>(written_end_)) != 0) {
      FailOnFile(errno, FileOperation::Write, path_);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) FailOnFile(errno, FileOperation::Close, path_);
  }

 private:
  void KnowSize() {
    if (!size_known_) Length();
  }

  // Reserves room for the file to reach `end` bytes: the blocks are taken now,
  // so a full disk shows here as an error and never later as a lost page.
  void Grow(std::uint64_t end) {
    const int result = ::posix_fallocate(fd_, static_cast<off_t>(size_), static_cast<off_t>(end - size_));
    if (result != 0) {
      if (result != EOPNOTSUPP && result != EINVAL) FailOnFile(result, FileOperation::Write, path_);
      if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) FailOnFile(errno, FileOperation::Write, path_);
    }
    size_ = end;
  }

  // Maps the file so that at least `end` bytes are reachable. Small files are
  // not worth a mapping; a file that cannot be mapped is read and written
  // with system calls instead.
  bool Map(std::uint64_t end) {
    if (map_ != nullptr && end <= capacity_) return true;
    if (map_unavailable_ || end < 4096) return false;
    std::uint64_t capacity = std::max<std::uint64_t>(kMinimumMapping, end * 2);
    const long page = ::sysconf(_SC_PAGESIZE);
    capacity = (capacity + static_cast<std::uint64_t>(page) - 1) / static_cast<std::uint64_t>(page) *
               static_cast<std::uint64_t>(page);
    const int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
    void* area;
    if (map_ != nullptr) {
      area = ::mremap(map_, capacity_, capacity, MREMAP_MAYMOVE);
    } else {
      area = ::mmap(nullptr, capacity, protection, MAP_SHARED, fd_, 0);
    }
    if (area == MAP_FAILED) {
      if (map_ != nullptr) Unmap();
      map_unavailable_ = true;
      return false;
    }
    map_ = static_cast<std::uint8_t*>(area);
    capacity_ = capacity;
    return true;
  }

  void Unmap() {
    if (map_ != nullptr) ::munmap(map_, capacity_);
    map_ = nullptr;
    capacity_ = 0;
  }

  void Release() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  bool writable_;
  bool replacing_;
  std::string path_;
  std::uint64_t written_end_ = 0;
  std::uint64_t size_ = 0;
  bool size_known_ = false;
  std::uint8_t* map_ = nullptr;
  std::uint64_t capacity_ = 0;
  bool map_unavailable_ = false;
};

class Posix final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    int fd = -1;
    bool writable = true;
    switch (mode) {
      case OpenMode::Read:
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
        if (fd < 0) FailOnFile(errno, FileOperation::Open, path);
        break;
      case OpenMode::Replace:
        // Not truncated here: Close cuts the file to what was written.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) FailOnFile(errno, FileOperation::OpenForWrite, path);
        break;
      case OpenMode::ReadWrite: {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
          const int first = errno;
          if (first == EACCES || first == EROFS || first == EPERM) {
            // Not ours to write: reading is all a source needs.
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            writable = false;
          }
          if (fd < 0) FailOnFile(errno == ENOENT ? first : errno, FileOperation::Open, path);
        }
        break;
      }
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      FailOnFile(EISDIR, FileOperation::Open, path);
    }
    return std::make_unique<PosixFile>(fd, writable, mode == OpenMode::Replace, path);
  }

  void Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) FailOnFile(errno, FileOperation::Remove, path);
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix files;
  return files;
}

}  // namespace bramble
