#include "common/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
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

// The start of a short file of the kernel's (or a lock file), read whole up
// to the buffer's size; nothing when it cannot be opened or read.
std::optional<std::string> ReadStart(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  std::size_t have = 0;
  ssize_t got = 0;
  while (have < sizeof buffer && (got = ::read(fd, buffer + have, sizeof buffer - have)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (got < 0) return std::nullopt;
  return std::string(buffer, have);
}

// The id the kernel gave this boot; empty where it cannot be read (no /proc).
std::string BootId() {
  std::string id = ReadStart("/proc/sys/kernel/random/boot_id").value_or("");
  if (!id.empty() && id.back() == '\n') id.pop_back();
  if (id.find_first_of(" \t\n") != std::string::npos) return {};
  return id;
}

template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// When the process `pid_text` names started, in clock ticks since the boot
// (the 22nd field of its stat line); nothing when it cannot be read (the
// process is gone, or hidden, or there is no /proc). The second field, the
// command name in parentheses, may hold blanks and parentheses of its own, so
// the fields are counted from the last ')'.
std::optional<std::uint64_t> StartTime(const std::string& pid_text) {
  const std::optional<std::string> stat = ReadStart(("/proc/" + pid_text + "/stat").c_str());
  if (!stat) return std::nullopt;
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(name_end + 1);
  constexpr int kStartField = 22 - 3;  // counted from the state, field 3, the first after the name
  for (int field = 0;; ++field) {
    if (rest.empty() || rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const std::string_view value = rest.substr(0, rest.find_first_of(" \n"));
    if (field == kStartField) return WholeNumber<std::uint64_t>(value);
    rest.remove_prefix(value.size());
  }
}

// Who holds the lock: "PID\nHOST\nBOOT-ID\nSTART\n", the boot and the start
// time telling the holder from a later process that got its id (after a
// reboot, or once the ids have gone round). Where they cannot be read (no
// /proc), "PID\nHOST\n" as older runs wrote it.
std::string HolderText() {
  std::string text = std::to_string(::getpid()) + "\n" + HostName() + "\n";
  const std::string boot = BootId();
  const std::optional<std::uint64_t> start = StartTime("self");
  if (!boot.empty() && start) text += boot + "\n" + std::to_string(*start) + "\n";
  return text;
}

// The boot and the start time of a holder that wrote them.
struct Since {
  std::string boot_id;
  std::uint64_t start = 0;
};

struct Holder {
  pid_t pid = 0;
  std::string host;
  std::optional<Since> since;
};

// Two lines (an older run's holder) or four; anything else is no holder.
std::optional<Holder> ParseHolder(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines.size() != 2 && lines.size() != 4) return std::nullopt;
  Holder holder;
  const std::optional<pid_t> pid = WholeNumber<pid_t>(lines[0]);
  if (!pid || *pid <= 0 || lines[1].empty()) return std::nullopt;
  holder.pid = *pid;
  holder.host = lines[1];
  if (lines.size() == 4) {
    const std::optional<std::uint64_t> start = WholeNumber<std::uint64_t>(lines[3]);
    if (lines[2].empty() || !start) return std::nullopt;
    holder.since = Since{std::string(lines[2]), *start};
  }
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
    if (const std::optional<std::string> text = ReadStart(path.c_str())) holder = ParseHolder(*text);
  }
  if (!holder) {
    // Not a lock file as a run writes one: held while it may still be being
    // written, stale once it is older than that.
    standing.stale = std::time(nullptr) - info.st_mtime > kUnwrittenLockSeconds;
    return standing;
  }
  if (holder->host != HostName()) return standing;  // its process cannot be looked at from here
  // Without /proc (or with an older run's holder) only the process id tells.
  const std::string boot = holder->since ? BootId() : std::string();
  const bool since_known = !boot.empty();
  if (since_known && holder->since->boot_id != boot) {
    standing.stale = true;  // a run of an earlier boot
  } else if (holder->pid == ::getpid()) {
    // Our own id in a file this process never made: an earlier process had it.
    standing.stale = !HeldHere(info.st_dev, info.st_ino);
  } else if (const std::optional<std::uint64_t> start =
                 since_known ? StartTime(std::to_string(holder->pid)) : std::nullopt) {
    standing.stale = *start != holder->since->start;  // another process that got the id later
  } else {
    // EPERM: a process of another user, alive (and hidden from /proc).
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
