/*
 * Lists, examines and opens what lies in a directory held by its descriptor, so lookups of
 * relative names stay with that directory even if it is renamed. OpenPosixFolder starts from a
 * path; subfolders and files then come from calls on the parent's descriptor and own descriptors
 * of their own, so they can outlive the folder that gave them. Files are handed out for reading
 * only, once the opened descriptor proves to be a regular file outside the kernel's own file
 * systems.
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
#include "common/unique_fd.h"

namespace bramble {
namespace {

// File systems whose files are the kernel's own: a size of 0 or 4096 that
// says nothing of what reading gives (/proc/self/pagemap reads on for
// 256 GiB), and reads that may act.
bool IsKernelFileSystem(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return true;  // not known: not read either
  // Where f_type is a signed 32-bit number, a magic with its top bit set, such as BPF_FS_MAGIC,
  // would be negative; the cast lets it match its label.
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

// Nanoseconds since the epoch, widened to 64 bits before the multiplication: 2 s and 5 ns give
// 2000000005.
std::int64_t ModificationTime(const struct stat& info) {
  return std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
}

// A file open for reading by position and nothing else: no mapping, no
// window, so that several threads may read files of their own at once.
class ReadOnlyFile final : public File {
 public:
  explicit ReadOnlyFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::uint64_t Length() override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) FailWithErrno(errno, FileOperation::Length);
    return static_cast<std::uint64_t>(info.st_size);
  }
  // Fills all of `out` or fails, though a failure may leave its front part written. If 10 bytes
  // are asked for at 100 and 6 come, the next turn asks for 4 at 106.
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const std::size_t got = ReadSomeAt(offset, out);
      if (got == 0) Fail(ErrorText::InputPastEndOfFile);
      offset += got;
      out = out.subspan(got);
    }
  }
  // One read, which may be short; 0 means the end of the file, or an empty `out`. Only an
  // interrupted call is repeated.
  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    for (;;) {
      const ssize_t got = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) FailWithErrno(errno, FileOperation::Read);
    }
  }
  void WriteAt(std::uint64_t, std::span<const std::uint8_t>) override {
    FailWithErrno(EBADF, FileOperation::Write);
  }
  void Flush() override {}
  void Close() override { fd_.reset(); }

 private:
  UniqueFd fd_;
};

class PosixFolder final : public Folder {
 public:
  explicit PosixFolder(UniqueFd fd) : fd_(std::move(fd)) {}

  std::vector<Entry> Entries() override {
    // A descriptor of its own, so that the listing starts at the beginning
    // and leaves this one to the lookups.
    UniqueFd listing(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0) FailWithErrno(errno, FileOperation::Open);
    // The listing owns the descriptor from here on; closedir closes it.
    DIR* directory = ::fdopendir(listing.get());
    if (directory == nullptr) FailWithErrno(errno, FileOperation::Open);
    // Released only after fdopendir succeeded: until then the UniqueFd must close the descriptor,
    // afterwards a second close could hit an unrelated file.
    listing.release();
    std::vector<Entry> entries;
    for (;;) {
      // readdir returns null both at the end and on an error, and only errno tells them apart. It
      // is cleared on each turn because the fstatat below may have set it.
      errno = 0;
      const dirent* entry = ::readdir(directory);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool folder = entry->d_type == DT_DIR;
      // Some file systems don't give the type, so it is looked up. Links are not followed, which
      // agrees with DT_LNK counting as no folder; an entry that has vanished meanwhile counts as
      // none either.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        folder =
            ::fstatat(fd_.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
      }
      entries.push_back({std::string(name), folder});
    }
    // Kept before closedir, which may change errno.
    const int error = errno;
    ::closedir(directory);
    if (error != 0) FailWithErrno(error, FileOperation::Read);
    return entries;
  }

  std::optional<EntryStatus> Status(const std::string& name) override {
    struct stat info {};
    // Flags of 0 follow links, so a link to a regular file reports its target's size and time.
    if (::fstatat(fd_.get(), name.c_str(), &info, 0) != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
      FailWithErrno(errno, FileOperation::Status);
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return EntryStatus{static_cast<std::uint64_t>(info.st_size), ModificationTime(info)};
  }

  std::unique_ptr<Folder> OpenFolder(const std::string& name) override {
    // O_NOFOLLOW refuses a link as the last part of the name, in keeping with Entries, which
    // doesn't report links as folders.
    UniqueFd fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) FailWithErrno(errno, FileOperation::Open);
    return std::make_unique<PosixFolder>(std::move(fd));
  }

  std::unique_ptr<File> OpenToRead(const std::string& path) override {
    // The type is known only after opening, so O_NONBLOCK keeps a pipe without a writer from
    // blocking here, and O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd fd(::openat(fd_.get(), path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) FailWithErrno(errno, FileOperation::Open);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) FailWithErrno(errno, FileOperation::Open);
    if (!S_ISREG(info.st_mode) || IsKernelFileSystem(fd.get())) Fail(ErrorText::PathFileAccessError);
    return std::make_unique<ReadOnlyFile>(std::move(fd));
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<Folder> OpenPosixFolder(const std::string& path) {
  // Unlike OpenFolder, this follows a link at the end of the path.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) Fail(ErrorText::PathNotFound);
    FailWithErrno(errno, FileOperation::Open);
  }
  return std::make_unique<PosixFolder>(std::move(fd));
}

}  // namespace bramble
