// A run's lock where the file system keeps no flock locks: a lock file made
// with O_EXCL, holding the process id and the host name, taken over only
// when its host is this one and its process is gone.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/file_system.h"
#include "common/front_end_names.h"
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
using testing::TempFrontEnd;

std::string HostName() {
  char name[256] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return child;
}

class LockFileTest : public ::testing::Test {
 protected:
  LockFileTest() { flock_unsupported = true; }
  ~LockFileTest() override { flock_unsupported = false; }

  std::unique_ptr<DirectoryLock> TryLock() {
    return files_.TryLockDirectory(kSystemDirectory, kUpdateLockPath);
  }

  TempFrontEnd dir_;
  FileSystem& files_ = PosixFileSystem();
};

TEST_F(LockFileTest, SecondRunIsRefusedUntilTheFirstEnds) {
  auto first = TryLock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), std::to_string(::getpid()) + "\n" + HostName() + "\n");
  EXPECT_EQ(TryLock(), nullptr);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), std::to_string(::getpid()) + "\n" + HostName() + "\n")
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

// Which lock files a new run takes over.
TEST_F(LockFileTest, OnlyALockOfThisHostWhoseProcessIsGoneIsStale) {
  const struct {
    std::string name;
    std::string holder;
    bool stale;
  } cases[] = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFrontEnd::WriteBytes(kUpdateLockPath, c.holder);
    auto lock = TryLock();
    EXPECT_EQ(lock != nullptr, c.stale);
    EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath),
              c.stale ? std::to_string(::getpid()) + "\n" + HostName() + "\n" : c.holder);
    lock.reset();
    std::error_code ignored;
    fs::remove(kUpdateLockPath, ignored);
  }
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
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const auto lock = TryLock();
    const char taken = lock != nullptr ? 'y' : 'n';
    (void)!::write(ready[1], &taken, 1);
    ::pause();
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(taken, 'y');
  EXPECT_EQ(TryLock(), nullptr) << "held by a living run";
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(TempFrontEnd::Exists(kUpdateLockPath)) << "a killed run removes nothing";
  auto lock = TryLock();
  EXPECT_NE(lock, nullptr);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kUpdateLockPath), std::to_string(::getpid()) + "\n" + HostName() + "\n");
}

// A link in the lock file's place is not followed, and nothing is made
// where it leads.
TEST_F(LockFileTest, LinkAsTheLockFileIsNotWrittenThrough) {
  fs::create_symlink(fs::absolute("elsewhere"), kUpdateLockPath);
  EXPECT_EQ(TryLock(), nullptr);
  EXPECT_FALSE(fs::exists(fs::symlink_status("elsewhere")));
  EXPECT_TRUE(fs::is_symlink(kUpdateLockPath));
}

}  // namespace
}  // namespace bramble
