#include "common/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "common/unique_fd.h"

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
  const UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buffer[1024];
  std::size_t have = 0;
  ssize_t got = 0;
  while (have < sizeof buffer && (got = ::read(fd.get(), buffer + have, sizeof buffer - have)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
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

// A file that stands at a name, looked at without following a link: its
// identity and kind, and what it held if it is a regular file.
struct Seen {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  std::time_t mtime = 0;
  std::optional<std::string> text;
  // The same file, holding the same, as when it was seen.
  bool SameAs(const Seen& other) const {
    return device == other.device && inode == other.inode && text == other.text;
  }
};

// Nothing, with errno, when nothing can be seen there.
std::optional<Seen> LookAtName(const char* path) {
  struct stat info {};
  if (::lstat(path, &info) != 0) return std::nullopt;
  Seen seen{info.st_dev, info.st_ino, info.st_mode, info.st_mtime, std::nullopt};
  if (S_ISREG(info.st_mode)) seen.text = ReadStart(path);
  return seen;
}

// The lock file that stands at `path`, and whether it is stale.
struct Standing {
  Seen seen;
  bool stale = false;
};

// Something that no run makes stands at the lock file's name (a folder, a
// FIFO, a device): no run can ever take the lock until it is removed, which
// the user is told in one line before the failure report.
[[noreturn]] void NotALockFile(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a device";
  std::fprintf(stderr, "%s: %s stands where the lock file %s goes; remove it\n",
               program_invocation_short_name, kind, path.c_str());
  std::fflush(stderr);
  Fail(ErrorText::PathFileAccessError);
}

// Nothing when no file stands there any more (its holder has just removed it).
std::optional<Standing> LookAt(const std::string& path) {
  std::optional<Seen> seen = LookAtName(path.c_str());
  if (!seen) {
    if (errno == ENOENT) return std::nullopt;
    FailWithErrno(errno, FileOperation::Lock);
  }
  if (!S_ISREG(seen->mode) && !S_ISLNK(seen->mode)) NotALockFile(path, seen->mode);
  Standing standing{std::move(*seen), false};
  const std::optional<Holder> holder = standing.seen.text ? ParseHolder(*standing.seen.text) : std::nullopt;
  if (!holder) {
    // Not a lock file as a run writes one: held while it may still be being
    // written (by an older run, which wrote it after making it), stale once
    // it is older than that. A time in the future (a clock set back, another
    // machine's clock) counts as far from now as it is.
    const std::time_t now = std::time(nullptr);
    const std::time_t mtime = standing.seen.mtime;
    const std::time_t age = now >= mtime ? now - mtime : mtime - now;
    standing.stale = age > kUnwrittenLockSeconds;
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
    standing.stale = !HeldHere(standing.seen.device, standing.seen.inode);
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

void (*stale_lock_hook)() = nullptr;

// A name beside the lock file that is this process's alone.
std::string OwnName(const std::string& path, const char* what) {
  return path + "." + std::to_string(::getpid()) + "." + what;
}

// Writes the holder TEXT into FD, the new file at NAME, and flushes it; the
// file's identity. A file that cannot take it whole is closed and removed,
// and the lock fails.
struct stat WriteHolder(UniqueFd& fd, const std::string& name, const std::string& text) {
  struct stat info {};
  errno = 0;  // a short write tells nothing of why
  int error = 0;
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    error = errno != 0 ? errno : ENOSPC;
  }
  // EINVAL: a file system that keeps nothing to flush.
  if (error == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL) error = errno;
  if (error == 0 && ::fstat(fd.get(), &info) != 0) error = errno;
  if (error != 0) {
    fd.reset();
    ::unlink(name.c_str());
    FailWithErrno(error, FileOperation::Lock);
  }
  return info;
}

// Creates the lock file with the holder in it; nullptr when one stands. The
// holder is written whole into a file of this run's own first, which is then
// linked to the lock file's name: a lock file, once there, always names its
// holder. Where the file system makes no links, the lock file is made at its
// name (O_EXCL) and written there.
std::unique_ptr<DirectoryLock> Create(const std::string& path) {
  const std::string own = OwnName(path, "new");
  ::unlink(own.c_str());  // a killed run's of the same process id
  UniqueFd fd(::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == ENOENT) Fail(ErrorText::PathNotFound);
    FailWithErrno(errno, FileOperation::Lock);
  }
  const std::string text = HolderText();
  struct stat info = WriteHolder(fd, own, text);
  bool linked = ::link(own.c_str(), path.c_str()) == 0;
  const int link_error = errno;
  ::unlink(own.c_str());
  if (!linked && link_error == EEXIST) return nullptr;
  if (!linked) {
    // No links here: made in place.
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      if (errno == EEXIST) return nullptr;
      FailWithErrno(errno, FileOperation::Lock);
    }
    info = WriteHolder(fd, path, text);
  }
  try {
    return std::make_unique<LockFile>(path, info.st_dev, info.st_ino);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

// Moves the stale lock file found out of the way, and removes it. What is
// moved is first made this run's alone (renamed to a name of its own), then
// compared with what was found stale: another run may have taken the lock
// over since, even in a file of the same inode number. A file that is not
// the one found stale goes back where it was (linked, so nothing made there
// meanwhile is replaced) and the lock counts as held. True when the stale
// file was removed.
bool RemoveStale(const std::string& path, const Standing& standing) {
  const std::string aside = OwnName(path, "stale");
  ::unlink(aside.c_str());
  if (::rename(path.c_str(), aside.c_str()) != 0) return errno == ENOENT;  // gone meanwhile
  const std::optional<Seen> moved = LookAtName(aside.c_str());
  if (moved && moved->SameAs(standing.seen)) {
    ::unlink(aside.c_str());
    return true;
  }
  if (::link(aside.c_str(), path.c_str()) == 0 || errno == EEXIST) {
    ::unlink(aside.c_str());
  } else {
    ::rename(aside.c_str(), path.c_str());  // no links here
  }
  return false;
}

}  // namespace

std::unique_ptr<DirectoryLock> TryTakeLockFile(const std::string& path) {
  // A stale lock file is removed and the lock taken anew; another run doing
  // the same at the same moment either finds the new one standing or finds
  // that what it moved away was not the stale one, and a few turns settle
  // it.
  for (int turn = 0; turn < 4; ++turn) {
    if (auto lock = Create(path)) return lock;
    const std::optional<Standing> standing = LookAt(path);
    if (!standing) continue;
    if (!standing->stale) return nullptr;
    if (stale_lock_hook != nullptr) stale_lock_hook();
    if (!RemoveStale(path, *standing)) return nullptr;
  }
  return nullptr;
}

void SetStaleLockHookForTesting(void (*hook)()) { stale_lock_hook = hook; }

}  // namespace bramble
