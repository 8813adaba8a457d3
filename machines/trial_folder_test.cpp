// The trial folders: made private and held, removed when done; the sweep
// removes only those no process holds.
#include "machines/trial_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/testing/temp_front_end.h"
#include "machines/file_age.h"

namespace bramble::machines {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// A folder as a menu killed during a try leaves it: made and held by
// another process that ended without removing it.
std::string LeftByAKilledMenu(const std::string& work) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<TrialFolder> folder = TrialFolder::Make(work);
    const std::string name = folder ? fs::path(folder->path()).filename().string() : std::string();
    [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], name.data(), name.size());
    ::_exit(0);  // no destructor: the folder stays
  }
  ::close(pipe_fds[1]);
  char name[64] = {};
  const ssize_t got = ::read(pipe_fds[0], name, sizeof name - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got > 0 ? std::string(name, static_cast<std::size_t>(got)) : std::string();
}

TEST(TrialFolder, IsPrivateAndGoesWithWhatItHolds) {
  testing::TempFrontEnd dir;
  std::string path;
  {
    const std::unique_ptr<TrialFolder> folder = TrialFolder::Make("system");
    ASSERT_NE(folder, nullptr);
    path = folder->path();
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("mapper-trial."));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    fs::create_directory(path + "/user");
    std::ofstream(path + "/user/settings.xml") << "x";
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(TrialFolder::Make("no such folder"), nullptr);
}

TEST(TrialFolder, TheSweepRemovesOnlyWhatNoProcessHolds) {
  testing::TempFrontEnd dir;
  const std::string killed = LeftByAKilledMenu("system");
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(fs::is_directory("system/" + killed));
  std::ofstream("system/" + killed + "/openmsx.log") << "left";
  const std::unique_ptr<TrialFolder> running = TrialFolder::Make("system");  // a menu that runs
  ASSERT_NE(running, nullptr);
  const std::string running_name = fs::path(running->path()).filename().string();
  // Names like a trial folder's that are none, and the menu's other files.
  fs::create_directory("system/elsewhere");
  fs::create_directory_symlink("../system/elsewhere", "system/mapper-trial.link");
  std::ofstream("system/mapper-trial.file") << "a file";
  std::ofstream("system/msx.bin") << "database";
  fs::create_directory("system/mapper-trial.");

  // Just made, the killed menu's folder might still be about to be held.
  EXPECT_EQ(SweepStaleTrialFolders("system"), 0u);
  EXPECT_TRUE(fs::exists("system/" + killed));
  EXPECT_EQ(SweepStaleTrialFolders("system", std::chrono::seconds(0)), 1u);
  EXPECT_EQ(Names("system"), (std::set<std::string>{running_name, "elsewhere", "mapper-trial.link",
                                                    "mapper-trial.file", "msx.bin", "mapper-trial."}));
  EXPECT_EQ(SweepStaleTrialFolders("no such folder", std::chrono::seconds(0)), 0u);
}

// A folder written to a moment ago is old enough for a sweep that asks for
// no age, at every moment of the clock's second: a file's time is finer than
// time()'s and can be a second ahead of it.
TEST(TrialFolder, WrittenJustNowIsOfAgeForASweepThatAsksNone) {
  testing::TempFrontEnd dir;
  for (int round = 0; round < 1000; ++round) {
    const std::string killed = LeftByAKilledMenu("system");
    ASSERT_FALSE(killed.empty());
    std::ofstream("system/" + killed + "/openmsx.log") << "left";
    ASSERT_EQ(SweepStaleTrialFolders("system", std::chrono::seconds(0)), 1u) << "round " << round;
  }
}

TEST(FileAge, CountsFromTheClockFilesAreStampedBy) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto shifted = [&](long seconds) { return timespec{now.tv_sec + seconds, now.tv_nsec}; };
  const struct {
    const char* what;
    timespec time;
    long age;
    bool younger;
  } cases[] = {
      {"now, no age asked", now, 0, false},        {"now, ten seconds asked", now, 10, true},
      {"nine seconds ago", shifted(-9), 10, true}, {"eleven seconds ago", shifted(-11), 10, false},
      {"a second ahead", shifted(1), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(YoungerThan(c.time, std::chrono::seconds(c.age)), c.younger);
  }
}

}  // namespace
}  // namespace bramble::machines
