#include "common/file_system.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <source_location>
#include <string>
#include <sys/file.h>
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

// A page of a mapping that the system cannot give (the file was cut short
// by another program, or a hole on a full disk cannot be filled) raises
// SIGBUS on the copy that touches it. The handler puts a page of zeros in
// its place, so the copy runs to its end, and notes the fault; the copy then
// fails like a read or write call would, and its file drops the whole
// mapping. Two stores and a test per copy: a jump out of the handler would
// cost a register save on every record read. The programs are
// single-threaded.
volatile std::sig_atomic_t copying_mapped = 0;
volatile std::sig_atomic_t mapped_page_lost = 0;
struct sigaction previous_bus_action {};
std::uintptr_t page_size = 4096;

extern "C" void OnBusError(int signal_number, siginfo_t* info, void* context) {
  if (copying_mapped != 0 && info != nullptr) {
    void* lost = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page_size - 1));
    if (::mmap(lost, page_size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
      mapped_page_lost = 1;
      return;
    }
  }
  // A fault of no mapped copy: whoever handled it before, or the default
  // action when the faulting instruction runs again.
  ::sigaction(SIGBUS, &previous_bus_action, nullptr);
  if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0 && previous_bus_action.sa_sigaction != nullptr) {
    previous_bus_action.sa_sigaction(signal_number, info, context);
  }
}

void CatchBusErrors() {
  static const bool installed = [] {
    page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    return ::sigaction(SIGBUS, &action, &previous_bus_action) == 0;
  }();
  (void)installed;
}

// memcpy to or from a mapping; false when a page could not be given.
bool MappedCopy(void* to, const void* from, std::size_t count) {
  copying_mapped = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copying_mapped = 0;
  if (mapped_page_lost == 0) return true;
  mapped_page_lost = 0;
  return false;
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
      if (!MappedCopy(out.data(), map_ + offset, count)) {
        Unmap();  // the page of zeros goes with it
        Fail(ErrorText::InputPastEndOfFile);
      }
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
      if (!MappedCopy(map_ + offset, data.data(), data.size())) {
        Unmap();
        Fail(ErrorText::DiskFull);
      }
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

  void Flush() override {
    if (fd_ < 0 || !writable_) return;
    if (replacing_) CutToWritten();
    if (map_ != nullptr && size_ > 0) {
      const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
      const std::uint64_t mapped = std::min(capacity_, (size_ + page - 1) / page * page);
      if (::msync(map_, mapped, MS_SYNC) != 0) FailOnFile(errno, FileOperation::Flush, path_);
    }
    // EINVAL: a file system that keeps nothing to flush.
    if (::fsync(fd_) != 0 && errno != EINVAL) FailOnFile(errno, FileOperation::Flush, path_);
  }

  void Close() override {
    if (fd_ < 0) return;
    Unmap();
    // A replaced file drops its old contents only now that the new ones are
    // written whole: a write that fails leaves the old file as it was.
    if (replacing_) CutToWritten();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) FailOnFile(errno, FileOperation::Close, path_);
  }

 private:
  void KnowSize() {
    if (!size_known_) Length();
  }

  void CutToWritten() {
    if (::ftruncate(fd_, static_cast<off_t>(written_end_)) != 0) FailOnFile(errno, FileOperation::Write, path_);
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
    CatchBusErrors();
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
        fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
        writable = false;
        if (fd < 0) FailOnFile(errno, FileOperation::Open, path);
        break;
      case OpenMode::Replace:
        // Not truncated here: Close cuts the file to what was written.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0666);
        if (fd < 0) FailOnFile(errno, FileOperation::OpenForWrite, path);
        break;
      case OpenMode::ReadWrite: {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0666);
        if (fd < 0) {
          const int first = errno;
          if (first == EACCES || first == EROFS || first == EPERM) {
            // Not ours to write: reading is all a source needs.
            fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
            writable = false;
          }
          if (fd < 0) FailOnFile(errno == ENOENT ? first : errno, FileOperation::Open, path);
        }
        break;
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
    struct stat replaced {};
    if (::stat(to.c_str(), &replaced) == 0) {
      if (::access(to.c_str(), W_OK) != 0) FailOnFile(errno, FileOperation::Rename, to);
      if (::chmod(from.c_str(), replaced.st_mode & 07777) != 0) FailOnFile(errno, FileOperation::Rename, from);
    } else if (errno != ENOENT) {
      FailOnFile(errno, FileOperation::Rename, to);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) FailOnFile(errno, FileOperation::Rename, to);
  }

  void FlushDirectory(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailOnFile(errno, FileOperation::Flush, path);
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) FailOnFile(error, FileOperation::Flush, path);
  }

  bool SameFile(const std::string& first, const std::string& second) override {
    struct stat one {};
    struct stat other {};
    if (!StatOf(first, one) || !StatOf(second, other)) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
  }

  std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) FailOnFile(errno, FileOperation::Lock, path);
    auto lock = std::make_unique<PosixDirectoryLock>(fd);
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return lock;
    if (errno == EWOULDBLOCK) return nullptr;
    // A file system that keeps no locks: the run goes on without one, as it
    // would have before there were locks.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return lock;
    FailOnFile(errno, FileOperation::Lock, path);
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

FileSystem& PosixFileSystem() {
  static Posix files;
  return files;
}

}  // namespace bramble
