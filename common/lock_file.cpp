#include "common/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"

namespace bramble {
namespace {

// A lock file that holds no whole holder yet was just created, or its run
// died between creating and writing it; after this long it is the latter.
constexpr std::time_t kUnwrittenLockSeconds = 10;

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

// "PID\nHOST\n": who holds the lock.
std::string HolderText() { return std::to_string(::getpid()) + "\n" + HostName() + "\n"; }

struct Holder {
  pid_t pid = 0;
  std::string host;
};

std::optional<Holder> ParseHolder(std::string_view text) {
  const auto first = text.find('\n');
  if (first == std::string_view::npos || text.empty() || text.back() != '\n') return std::nullopt;
  const std::string_view pid_text = text.substr(0, first);
  const std::string_view host = text.substr(first + 1, text.size() - first - 2);
  Holder holder;
  const auto [end, error] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), holder.pid);
  if (error != std::errc() || end != pid_text.data() + pid_text.size() || holder.pid <= 0) {
    return std::nullopt;
  }
  if (host.empty() || host.find('\n') != std::string_view::npos) return std::nullopt;
  holder.host = host;
  return holder;
}

// The lock files this process holds (device and inode): its own id in one
// of these is a lock it holds, in any other one an earlier process's.
std::vector<std::pair<dev_t, ino_t>> held_lock_files;

bool HeldHere(dev_t device, ino_t inode) {
  return std::find(held_lock_files.begin(), held_lock_files.end(), std::pair(device, inode)) !=
         held_lock_files.end();
}

// The lock file that stands at `path`: its identity, and whether it is stale.
struct Standing {
  dev_t device = 0;
  ino_t inode = 0;
  bool stale = false;
};

// Nothing when no file stands there any more (its holder has just removed it).
std::optional<Standing> LookAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    FailWithErrno(errno, FileOperation::Lock);
  }
  Standing standing{info.st_dev, info.st_ino, false};
  std::optional<Holder> holder;
  if (S_ISREG(info.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      char text[512];
      const ssize_t got = ::read(fd, text, sizeof text);
      ::close(fd);
      if (got > 0) holder = ParseHolder(std::string_view(text, static_cast<std::size_t>(got)));
    }
  }
  if (!holder) {
    // Not a lock file as a run writes one: held while it may still be being
    // written, stale once it is older than that.
    standing.stale = std::time(nullptr) - info.st_mtime > kUnwrittenLockSeconds;
    return standing;
  }
  if (holder->host != HostName()) return standing;  // its process cannot be looked at from here
  if (holder->pid == ::getpid()) {
    // Our own id in a file this process never made: an earlier process had it.
    standing.stale = !HeldHere(info.st_dev, info.st_ino);
  } else {
    // EPERM: a process of another user, alive.
    standing.stale = ::kill(holder->pid, 0) != 0 && errno == ESRCH;
  }
  return standing;
}

class LockFile final : public DirectoryLock {
 public:
  LockFile(std::string path, dev_t device, ino_t inode)
      : path_(std::move(path)), device_(device), inode_(inode) {
    held_lock_files.emplace_back(device, inode);
  }
  // Removed only while it is the file this run made.
  ~LockFile() override {
    std::erase(held_lock_files, std::pair(device_, inode_));
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

 private:
  std::string path_;
  dev_t device_;
  ino_t inode_;
};

// Creates the lock file with the holder in it; false when one stands.
std::unique_ptr<DirectoryLock> Create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return nullptr;
    if (errno == ENOENT) Fail(ErrorText::PathNotFound);
    FailWithErrno(errno, FileOperation::Lock);
  }
  const std::string text = HolderText();
  struct stat info {};
  int error = 0;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error = errno != 0 ? errno : ENOSPC;
  }
  // EINVAL: a file system that keeps nothing to flush.
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (error == 0 && ::fstat(fd, &info) != 0) error = errno;
  ::close(fd);
  if (error != 0) {
    ::unlink(path.c_str());
    FailWithErrno(error, FileOperation::Lock);
  }
  try {
    return std::make_unique<LockFile>(path, info.st_dev, info.st_ino);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

}  // namespace

std::unique_ptr<DirectoryLock> TryTakeLockFile(const std::string& path) {
  // A stale lock file is removed and the lock taken anew; another run doing
  // the same at the same moment finds the new one standing, and a few turns
  // settle it.
  for (int turn = 0; turn < 4; ++turn) {
    if (auto lock = Create(path)) return lock;
    const std::optional<Standing> standing = LookAt(path);
    if (!standing) continue;
    if (!standing->stale) return nullptr;
    // Removed only while it is still the file found stale.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && info.st_dev == standing->device &&
        info.st_ino == standing->inode) {
      ::unlink(path.c_str());
    }
  }
  return nullptr;
}

}  // namespace bramble
