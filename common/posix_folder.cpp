/*
 * Lists folders and opens files relative to a directory descriptor, so that lookups stay with the
 * same directory even when its path is renamed. OpenPosixFolder opens the first folder, OpenFolder
 * goes on from there by name, and OpenToRead gives a file with a descriptor of its own. That file
 * reads with pread, which uses no shared position. Files are checked after opening, on the
 * descriptor that will be read.
 */
#include "common/posix_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/failure.h"

namespace bramble {
namespace {

// File systems whose files are the kernel's own: a size of 0 or 4096 that
// says nothing of what reading gives (/proc/self/pagemap reads on for
// 256 GiB), and reads that may act.
bool IsKernelFileSystem(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return true;  // not known: not read either
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
      return true;
    default:
      return false;
  }
}

std::int64_t ModificationTime(const struct stat& info) {
  // Nanoseconds since the epoch, the seconds widened first: 2 s and 5 ns give 2,000,000,005.
  return std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
}

// A file open for reading by position and nothing else: no mapping, no
// window, so that several threads may read files of their own at once.
class ReadOnlyFile final : public File {
 public:
  explicit ReadOnlyFile(int fd) : fd_(fd) {}
  ~ReadOnlyFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::uint64_t Length() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailWithErrno(errno, FileOperation::Length);
    return static_cast<std::uint64_t>(info.st_size);
  }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // A read may return less than asked, so the rest is asked for again; only a read of nothing
    // means the end. An empty span returns without a call.
    while (!out.empty()) {
      const std::size_t got = ReadSomeAt(offset, out);
      if (got == 0) Fail(ErrorText::InputPastEndOfFile);
      offset += got;
      out = out.subspan(got);
    }
  }
  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    for (;;) {
      const ssize_t got = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FailWithErrno(errno, FileOperation::Read);
    }
  }
  void Flush() override {}
  void Close() override {
    // The -1 left behind makes a second Close, and the destructor, do nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 protected:
  void WriteOutsideWindow(std::uint64_t, std::span<const std::uint8_t>) override {
    FailWithErrno(EBADF, FileOperation::Write);
  }

 private:
  int fd_;
};

class PosixFolder final : public Folder {
 public:
  explicit PosixFolder(int fd) : fd_(fd) {}
  ~PosixFolder() override { ::close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  std::vector<Entry> Entries() override {
    // A descriptor of its own, so that the listing starts at the beginning
    // and leaves this one to the lookups.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) FailWithErrno(errno, FileOperation::Open);
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* directory = ::fdopendir(listing);
    if (directory == nullptr) {
      const int error = errno;
      ::close(listing);
      FailWithErrno(error, FileOperation::Open);
    }
    std::vector<Entry> entries;
    for (;;) {
      // readdir returns null both at the end and on an error. Only an errno cleared before each
      // call tells them apart.
      errno = 0;
      const dirent* entry = ::readdir(directory);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool folder = entry->d_type == DT_DIR;
      // Some file systems do not give the type with the name. The status is then asked for without
      // following links, so a link to a folder is no folder either way.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        folder = ::fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
      }
      entries.push_back({std::string(name), folder});
    }
    // Saved before closedir, which may set errno itself.
    const int error = errno;
    ::closedir(directory);
    if (error != 0) FailWithErrno(error, FileOperation::Read);
    return entries;
  }

  std::optional<EntryStatus> Status(const std::string& name) override {
    struct stat info {};
    // Links are followed here, unlike in Entries: a link to a regular file gives the size and time
    // of its target. A dangling or circular link counts as no entry.
    if (::fstatat(fd_, name.c_str(), &info, 0) != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
      FailWithErrno(errno, FileOperation::Status);
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return EntryStatus{static_cast<std::uint64_t>(info.st_size), ModificationTime(info)};
  }

  std::unique_ptr<Folder> OpenFolder(const std::string& name) override {
    // With O_NOFOLLOW a link in the place of the folder is refused, so a walk down the folders
    // cannot be led in circles by links.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) FailWithErrno(errno, FileOperation::Open);
    return std::make_unique<PosixFolder>(fd);
  }

  std::unique_ptr<File> OpenToRead(const std::string& path) override {
    // Without O_NONBLOCK, opening a pipe that has no writer would wait; O_NOCTTY keeps a terminal
    // from becoming the controlling one. Both matter because the kind of file is known only after
    // the open.
    const int fd = ::openat(fd_, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) FailWithErrno(errno, FileOperation::Open);
    // The file owns the descriptor from here on, so the failures below close it.
    auto file = std::make_unique<ReadOnlyFile>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) FailWithErrno(errno, FileOperation::Open);
    if (!S_ISREG(info.st_mode) || IsKernelFileSystem(fd)) Fail(ErrorText::PathFileAccessError);
    return file;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Folder> OpenPosixFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) Fail(ErrorText::PathNotFound);
    FailWithErrno(errno, FileOperation::Open);
  }
  return std::make_unique<PosixFolder>(fd);
}

}  // namespace bramble
