#include "common/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/lock_file.h"
#include "common/mapped_record_file.h"
#include "common/posix_descriptor.h"
#include "common/posix_folder.h"
#include "common/unique_fd.h"
#include "common/whole_file.h"

namespace bramble {
namespace {

class Posix final : public FileSystem {
 public:
  std::unique_ptr<Folder> OpenFolder(const std::string& path) override { return OpenPosixFolder(path); }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    UniqueFd fd;
    bool writable = true;
    switch (mode) {
      case OpenMode::Read:
        fd.reset(::open(path.c_str(), O_RDONLY | kOpenFlags));
        writable = false;
        if (fd.get() < 0) FailOnFile(errno, FileOperation::Open, path);
        break;
      case OpenMode::Replace:
        // Not truncated here: Close cuts the file to what was written.
        fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | kOpenFlags, 0666));
        if (fd.get() < 0) FailOnOpenForWrite(errno, FileOperation::OpenForWrite, path);
        break;
      case OpenMode::ReadWrite: {
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | kOpenFlags, 0666));
        if (fd.get() < 0) {
          const int first = errno;
          if (first == EACCES || first == EROFS || first == EPERM || first == ELOOP) {
            // Not ours to write, or a link (ELOOP): reading is all a source
            // needs, and nothing is written through a link.
            fd.reset(::open(path.c_str(), O_RDONLY | kOpenFlags));
            writable = false;
          }
          // A link that leads nowhere: nothing is created through it.
          if (fd.get() < 0 && first == ELOOP) Fail(ErrorText::PathFileAccessError);
          if (fd.get() < 0) FailOnFile(errno == ENOENT ? first : errno, FileOperation::Open, path);
        }
        break;
      }
      case OpenMode::CreateNew:
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0600));
        if (fd.get() < 0) FailOnOpenForWrite(errno, FileOperation::Open, path);
        break;
      case OpenMode::Renew: {
        // Whatever a crash left under the new file's name goes first.
        std::string renewed = path + ".new";
        if (::unlink(renewed.c_str()) != 0 && errno != ENOENT) {
          FailOnFile(errno, FileOperation::OpenForWrite, renewed);
        }
        fd.reset(::open(renewed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666));
        if (fd.get() < 0) FailOnOpenForWrite(errno, FileOperation::OpenForWrite, renewed);
        return std::make_unique<WholeFile>(std::move(fd), std::move(renewed), path);
      }
    }
    // A directory, FIFO or device is no file of the front-end; opened
    // without waiting, it is refused here before anything reads from it.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) FailOnFile(errno, FileOperation::Open, path);
    if (!S_ISREG(info.st_mode)) Fail(ErrorText::PathFileAccessError);
    // make_unique moves the descriptor into the file only once its memory is
    // there: a failed allocation leaves it here, and `fd` closes it.
    if (mode == OpenMode::Replace) return std::make_unique<WholeFile>(std::move(fd), path);
    return std::make_unique<MappedRecordFile>(std::move(fd), writable, path);
  }

  std::unique_ptr<MappedRecords> MapRecords(const std::string& path, std::size_t record_size) override {
    bool writable = true;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags));
    if (fd.get() < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ELOOP)) {
      fd.reset(::open(path.c_str(), O_RDONLY | kOpenFlags));
      writable = false;
    }
    if (fd.get() < 0) FailOnFile(errno, FileOperation::Open, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) FailOnFile(errno, FileOperation::Open, path);
    if (!S_ISREG(info.st_mode)) Fail(ErrorText::PathFileAccessError);
    return std::make_unique<MappedRecords>(std::move(fd), writable, record_size, path);
  }

  void Remove(const std::string& path) override {
    if (::unlink(path.c_str()) == 0) return;
    const int error = errno;
    // An empty directory in a file's place goes as the file would (unlink
    // gives EISDIR for a directory, or EPERM as POSIX allows); one that
    // holds anything is refused.
    if (error != EISDIR && error != EPERM) FailOnFile(error, FileOperation::Remove, path);
    if (::rmdir(path.c_str()) == 0) return;
    FailOnFile(errno == ENOTDIR ? error : EISDIR, FileOperation::Remove, path);
  }

  void Rename(const std::string& from, const std::string& to) override {
    const std::optional<mode_t> mode = ModeOfReplaced(to, FileOperation::Rename);
    // The mode is set on the file's own descriptor, which follows no link.
    const UniqueFd fd(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags));
    if (fd.get() < 0) FailOnOpenForWrite(errno, FileOperation::Rename, from);
    struct stat moved {};
    int error = 0;
    if (::fstat(fd.get(), &moved) != 0) {
      error = errno;
    } else if (!S_ISREG(moved.st_mode)) {
      error = EISDIR;  // nothing but a file takes a file's place
    } else if (mode && ::fchmod(fd.get(), *mode) != 0) {
      error = errno;
    }
    if (error != 0) FailOnFile(error, FileOperation::Rename, from);
    if (::rename(from.c_str(), to.c_str()) != 0) FailOnFile(errno, FileOperation::Rename, to);
  }

  EntryKind EntryAt(const std::string& path) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return S_ISLNK(info.st_mode) ? EntryKind::Link : EntryKind::Other;
    if (errno == ENOENT && DirectoryOfExists(path)) return EntryKind::Absent;
    FailOnFile(errno, FileOperation::Status, path);
  }

  void FlushDirectory(const std::string& path) override { PosixDirectory(path, FileOperation::Flush).Sync(); }

  bool SameFile(const std::string& first, const std::string& second) override {
    struct stat one {};
    struct stat other {};
    if (!StatOf(first, one) || !StatOf(second, other)) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
  }

  std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path,
                                                  const std::string& lock_file) override {
    auto lock = std::make_unique<PosixDirectoryLock>(path);
    switch (lock->directory.TryLock()) {
      case PosixDirectory::LockResult::Taken:
        return lock;
      case PosixDirectory::LockResult::Held:
        return nullptr;
      case PosixDirectory::LockResult::NotKept:
        break;
    }
    // A file system that keeps no locks: a lock file stands in, or the run
    // goes on without one, as it would have before there were locks.
    if (lock_file.empty()) return lock;
    return TryTakeLockFile(lock_file);
  }

 private:
  // Without close-on-exec no started program holds a file of ours, and
  // without waiting a FIFO cannot stop us in open.
  static constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK;

  // The lock lasts as long as the directory is held open.
  struct PosixDirectoryLock final : public DirectoryLock {
    explicit PosixDirectoryLock(const std::string& path) : directory(path, FileOperation::Lock) {}
    PosixDirectory directory;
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
