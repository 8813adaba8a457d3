// A run's lock where the file system keeps no flock locks: a lock file made
// with O_EXCL, holding the process id, the host name, the boot's id and the
// process's start time, taken over only when its host is this one and its
// holder is gone (no process of its id, or one of another boot or start).
#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "common/file_system.h"
#include "common/front_end_names.h"
#include "common/lock_file.h"
#include "common/testing/private_mount.h"
#include "common/testing/temp_front_end.h"

namespace {

// While set, flock fails as on a file system that keeps no locks (NFS
// without a lock daemon). This definition stands in for the system's own in
// the whole test program; the other tests get the real one.
bool flock_unsupported = false;

}  // namespace

extern "C" int flock(int fd, int operation) {
  if (flock_unsupported) {
    errno = ENOLCK;
    return -1;
  }
  using Real = int (*)(int, int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::PrivateMountRun;
using testing::RunOverPrivateMount;
using testing::TempFrontEnd;

std::string HostName() {
  char name[256] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

std::string ReadProc(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BootId() {
  std::string id = ReadProc("/proc/sys/kernel/random/boot_id");
  if (!id.empty() && id.back() == '\n') id.pop_back();
  EXPECT_FALSE(id.empty());
  return id;
}

// The start time of a living process, in clock ticks since the boot: the
// 20th field after the command name.
std::uint64_t StartTicks(pid_t pid) {
  const std::string stat = ReadProc("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  EXPECT_NE(name_end, std::string::npos) << stat;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  for (int i = 0; i < 20; ++i) fields >> field;
  return std::stoull(field);
}

std::string Holder(pid_t pid, const std::string& host, const std::string& boot, std::uint64_t start) {
  return std::to_string(pid) + "\n" + host + "\n" + boot + "\n" + std::to_string(start) + "\n";
}

// What a run of this process writes in its lock file.
std::string OwnHolder() { return Holder(::getpid(), HostName(), BootId(), StartTicks(::getpid())); }

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return child;
}

double Uptime() { return std::stod(ReadProc("/proc/uptime")); }

class LockFileTest : public ::testing::Test {
 protected:
  LockFileTest() { flock_unsupported = true; }
  ~LockFileTest() override { flock_unsupported = false; }

  std::unique_ptr<DirectoryLock> TryLock() {
    return files_.TryLockDirectory(kSystemDirectory, kUpdateLockPath);
  }

  // A lock file holding `holder`: a new run takes it over when it is stale
  // and then holds its own holder there, else it leaves it alone.
  struct TakeOver {
    std::string name;
    std::string holder;
    bool stale;
  };
  template <std::size_t kCases>
  void ExpectTakenOverWhenStale(const TakeOver (&cases)[kCases]) {
    for (const TakeOver& c : cases) {
      SCOPED_TRACE(c.name);
      TempFrontEnd::WriteBytes(kUpdateLockPath, c.holder);
      auto lock = TryLock();
      EXPECT_EQ(lock != nullptr, c.stale);
      EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), c.stale ? OwnHolder() : c.holder);
      lock.reset();
      std::error_code ignored;
      fs::remove(kUpdateLockPath, ignored);
    }
  }

  TempFrontEnd dir_;
  FileSystem& files_ = PosixFileSystem();
};

// Another run: a child process that takes the lock `path` and waits until it
// is killed. Its command name holds blanks and parentheses, as a program's
// name may.
class OtherRun {
 public:
  explicit OtherRun(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, "a) R 1 (b", 0, 0, 0);
      const auto lock = PosixFileSystem().TryLockDirectory(kSystemDirectory, path);
      const char taken = lock != nullptr ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      for (;;) ::pause();
    }
    char taken = 0;
    EXPECT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    took_ = taken == 'y';
  }
  ~OtherRun() { Kill(); }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  pid_t pid() const { return pid_; }
  bool took() const { return took_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool took_ = false;
};

TEST_F(LockFileTest, SecondRunIsRefusedUntilTheFirstEnds) {
  auto first = TryLock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), OwnHolder());
  EXPECT_EQ(TryLock(), nullptr);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), OwnHolder())
      << "the refused run leaves the holder's file alone";
  first.reset();
  EXPECT_FALSE(TempFrontEnd::Exists(kUpdateLockPath));
  EXPECT_NE(TryLock(), nullptr);
  // The launcher's lock is another file, so the update.exe it starts runs.
  auto launcher = files_.TryLockDirectory(".", kLauncherLockPath);
  EXPECT_NE(launcher, nullptr);
  EXPECT_NE(TryLock(), nullptr);
}

TEST_F(LockFileTest, WithoutALockFileTheRunGoesOnUnlocked) {
  auto first = files_.TryLockDirectory(kSystemDirectory);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(files_.TryLockDirectory(kSystemDirectory), nullptr);
  EXPECT_FALSE(TempFrontEnd::Exists(kUpdateLockPath));
}

// The holder a run writes: its id, the host, the boot's id and its start
// time, which is the moment the process began.
TEST_F(LockFileTest, TheHolderNamesTheBootAndTheStartTime) {
  const double before = Uptime();
  OtherRun other(kLauncherLockPath);
  const double after = Uptime();
  ASSERT_TRUE(other.took());
  const std::uint64_t start = StartTicks(other.pid());
  EXPECT_EQ(TempFrontEnd::ReadBytes(kLauncherLockPath), Holder(other.pid(), HostName(), BootId(), start));
  const double seconds = static_cast<double>(start) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  EXPECT_GE(seconds, before - 1);
  EXPECT_LE(seconds, after + 1);
}

// Which lock files a new run takes over: those whose holder, told by its
// process id, boot and start time, is gone.
TEST_F(LockFileTest, ALockOfThisHostIsStaleOnceItsHolderIsGone) {
  OtherRun other(kLauncherLockPath);
  ASSERT_TRUE(other.took());
  const std::uint64_t start = StartTicks(other.pid());
  const std::string host = HostName();
  const std::string boot = BootId();
  const TakeOver cases[] = {
      {"a living holder", Holder(other.pid(), host, boot, start), false},
      {"the holder's id, taken by a process started later", Holder(other.pid(), host, boot, start + 1), true},
      {"the holder's id, taken by a process started earlier", Holder(other.pid(), host, boot, start - 1),
       true},
      {"the holder's id and start time on another boot", Holder(other.pid(), host, "another-boot", start),
       true},
      {"the first process after a reboot", Holder(1, host, "another-boot", 1), true},
      {"a process that has ended", Holder(EndedProcess(), host, boot, start), true},
      {"an ended process on another host", Holder(EndedProcess(), "another-host", "another-boot", 1), false},
      {"this process's id and start time, in a file it never made",
       Holder(::getpid(), host, boot, StartTicks(::getpid())), true},
  };
  ExpectTakenOverWhenStale(cases);
}

// An older run's lock file holds only the process id and the host name: it
// is stale only when no process of that id lives on this host.
TEST_F(LockFileTest, AnOlderRunsLockIsStaleOnlyWhenItsProcessIsGone) {
  const TakeOver cases[] = {
      {"a process of this host that has ended", std::to_string(EndedProcess()) + "\n" + HostName() + "\n",
       true},
      {"a living process of this host", std::to_string(::getppid()) + "\n" + HostName() + "\n", false},
      {"the first process of this host", "1\n" + HostName() + "\n", false},
      {"an ended process id on another host", std::to_string(EndedProcess()) + "\nanother-host\n", false},
      {"this process's id from an earlier process", std::to_string(::getpid()) + "\n" + HostName() + "\n",
       true},
      {"a lock file being written", "", false},
      {"a lock file half written", "12", false},
  };
  ExpectTakenOverWhenStale(cases);
}

// A holder text that is neither form names no holder: held while it may be
// being written, stale once it is older than that. Its process has ended, so
// read as a holder it would be stale at once.
TEST_F(LockFileTest, AMalformedHolderIsStaleOnlyOnceItIsOld) {
  const std::string gone = std::to_string(EndedProcess()) + "\n" + HostName() + "\n";
  const std::string boot = BootId();
  const struct {
    std::string name;
    std::string holder;
  } cases[] = {
      {"no start time", gone + boot + "\n"},
      {"an empty start time", gone + boot + "\n\n"},
      {"a start time that is no number", gone + boot + "\n12x\n"},
      {"a negative start time", gone + boot + "\n-12\n"},
      {"no boot id", gone + "\n12\n"},
      {"a line too many", gone + boot + "\n12\n12\n"},
      {"the last line unended", gone + boot + "\n12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFrontEnd::WriteBytes(kUpdateLockPath, c.holder);
    EXPECT_EQ(TryLock(), nullptr) << "taken while it may be being written";
    EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), c.holder);
    fs::last_write_time(kUpdateLockPath, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    auto lock = TryLock();
    EXPECT_NE(lock, nullptr) << "held although old";
    EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), OwnHolder());
    lock.reset();
    std::error_code ignored;
    fs::remove(kUpdateLockPath, ignored);
  }
}

// Where /proc cannot be read (here a child process with an empty folder
// mounted over it), a run writes an older run's holder, and tells a holder
// gone only by its process id: a living one is held whatever its boot.
TEST_F(LockFileTest, WithoutProcOnlyTheProcessIdTells) {
  const std::string host = HostName();
  const std::string gone = Holder(EndedProcess(), host, "another-boot", 1);
  const std::string living = Holder(::getpid(), host, "another-boot", 1);
  const PrivateMountRun run = RunOverPrivateMount("/proc", "", [&] {
    // What it wrote, then for the living and for the ended holder whether
    // the lock was taken.
    std::string report;
    {
      const auto lock = TryLock();
      report = lock != nullptr ? TempFrontEnd::ReadBytes(kUpdateLockPath) : "not taken";
    }
    for (const std::string* holder : {&living, &gone}) {
      TempFrontEnd::WriteBytes(kUpdateLockPath, *holder);
      report += TryLock() != nullptr ? "taken;" : "held;";
    }
    return report;
  });
  if (!run.mounted) GTEST_SKIP() << "no right to mount a file system here";
  EXPECT_EQ(run.text, std::to_string(run.child) + "\n" + host + "\n" + "held;taken;");
}

// A run killed between making its lock file and writing it leaves one that
// never says who holds it: once older than the writing takes, it is stale.
TEST_F(LockFileTest, UnwrittenLockFileIsStaleOnceItIsOld) {
  TempFrontEnd::WriteBytes(kUpdateLockPath, "");
  fs::last_write_time(kUpdateLockPath, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  EXPECT_NE(TryLock(), nullptr);
}

// A run killed while it holds the lock: the next one takes it over.
TEST_F(LockFileTest, KilledHolderLeavesAStaleLock) {
  OtherRun other(kUpdateLockPath);
  ASSERT_TRUE(other.took());
  EXPECT_EQ(TryLock(), nullptr) << "held by a living run";
  other.Kill();
  ASSERT_TRUE(TempFrontEnd::Exists(kUpdateLockPath)) << "a killed run removes nothing";
  auto lock = TryLock();
  EXPECT_NE(lock, nullptr);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), OwnHolder());
}

// A link in the lock file's place is not followed, and nothing is made
// where it leads.
TEST_F(LockFileTest, LinkAsTheLockFileIsNotWrittenThrough) {
  fs::create_symlink(fs::absolute("elsewhere"), kUpdateLockPath);
  EXPECT_EQ(TryLock(), nullptr);
  EXPECT_FALSE(fs::exists(fs::symlink_status("elsewhere")));
  EXPECT_TRUE(fs::is_symlink(kUpdateLockPath));
}

// Something no run makes at the lock file's name would refuse every run for
// good: the run says in one line what to remove, and fails with the report.
TEST_F(LockFileTest, AFolderOrAFifoAtTheNameIsReported) {
  const std::function<void()> makers[] = {[] { fs::create_directory(kUpdateLockPath); },
                                          [] { ASSERT_EQ(::mkfifo(kUpdateLockPath, 0644), 0); }};
  for (const auto& make : makers) {
    make();
    ::testing::internal::CaptureStderr();
    std::optional<ErrorText> text;
    try {
      TryLock();
    } catch (const Failure& failure) {
      text = failure.text();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, ErrorText::PathFileAccessError);
    EXPECT_NE(said.find(std::string(kUpdateLockPath) + " goes; remove it\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(fs::exists(fs::symlink_status(kUpdateLockPath))) << "removed by the run";
    fs::remove(kUpdateLockPath);
  }
}

// A lock file that names no holder, with a time in the future (a clock set
// back since): stale once that time is further from now than the writing
// takes, not only once it has passed.
TEST_F(LockFileTest, AFutureTimeCountsAsFarFromNow) {
  const auto now = fs::file_time_type::clock::now();
  TempFrontEnd::WriteBytes(kUpdateLockPath, "");
  fs::last_write_time(kUpdateLockPath, now + std::chrono::seconds(3));
  EXPECT_EQ(TryLock(), nullptr) << "taken while it may be being written";
  fs::last_write_time(kUpdateLockPath, now + std::chrono::hours(1));
  EXPECT_NE(TryLock(), nullptr) << "held until a time an hour away";
}

// Another run takes a stale lock over between this run's look and its
// removal, in a file of the same inode (as a freed inode number is given
// again): the new holder's lock stands, and this run does not take it.
std::string living_holder;
TEST_F(LockFileTest, ATakeoverMeanwhileIsNotUndone) {
  living_holder = Holder(::getppid(), HostName(), BootId(), StartTicks(::getppid()));
  const std::string stale = Holder(EndedProcess(), HostName(), BootId(), 1);
  TempFrontEnd::WriteBytes(kUpdateLockPath, stale);
  SetStaleLockHookForTesting(
      [] { std::ofstream(kUpdateLockPath, std::ios::binary | std::ios::trunc) << living_holder; });
  auto lock = TryLock();
  SetStaleLockHookForTesting(nullptr);
  EXPECT_EQ(lock, nullptr) << "a lock taken over meanwhile was taken again";
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), living_holder);
  // Once that holder's file is stale in turn, it is taken as ever.
  TempFrontEnd::WriteBytes(kUpdateLockPath, stale);
  EXPECT_NE(TryLock(), nullptr);
}

}  // namespace
}  // namespace bramble
