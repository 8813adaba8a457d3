// MachineFinder with a discoverer of the caller's: what it finds is shown and
// kept, a stop reaches it, and a failure leaves the cache's list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "machines/installed_machines.h"

namespace bramble::machines {
namespace {

// Relative, so it is resolved against the working directory at the time of each call.
constexpr const char* kCache = "system/machines.txt";

class MachineFinderTest : public ::testing::Test {
 protected:
  // Both folders lie inside the test's own temporary folder, so the fingerprint taken of them does
  // not depend on an openMSX installed on the host.
  MachineFinderTest() {
    paths_.system_share = front_end_.path() / "share";
    paths_.user_share = front_end_.path() / "user";
  }

  // A list of one machine marked as starting. The fingerprint is the caller's choice because it
  // decides whether a saved list still counts as true for the folders.
  static InstalledMachines OneMachine(std::string fingerprint, std::string name) {
    InstalledMachines machines;
    machines.fingerprint = std::move(fingerprint);
    machines.configs.emplace_back();
    machines.configs.back().name = std::move(name);
    machines.configs.back().starts = true;
    return machines;
  }

  testing::TempFrontEnd front_end_;
  OpenMsxPaths paths_;
};

TEST_F(MachineFinderTest, RenewsWithTheDiscovererItIsGivenAndKeepsItsAnswer) {
  // This text is no real fingerprint of paths_, so the finder has to treat the saved list as out
  // of date and ask the discoverer.
  SaveInstalledMachines(OneMachine("made for another openMSX", "Old_Machine"), kCache);
  int calls = 0;
  unsigned parallel_given = 0;
  OpenMsxPaths paths_given;
  // Writes to plain variables of the test, perhaps from the finder's thread, so they are read only
  // after Wait has returned.
  auto discover = [&](const OpenMsxPaths& paths, unsigned parallel, const std::atomic<bool>* stop) {
    ++calls;
    parallel_given = parallel;
    paths_given = paths;
    EXPECT_NE(stop, nullptr);
    // Signing the answer with the fingerprint of the given paths is what lets the second finder
    // below accept the cache.
    return OneMachine(Fingerprint(paths), "Found_Machine");
  };
  {
    MachineFinder finder(paths_, kCache, 3, discover);
    finder.Start();
    finder.Wait();
    ASSERT_TRUE(finder.Finished());
    // Stops the test before the index below could reach into an empty list.
    ASSERT_EQ(finder.Known().configs.size(), 1U);
    EXPECT_EQ(finder.Known().configs[0].name, "Found_Machine");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(parallel_given, 3U);
  EXPECT_EQ(paths_given.user_share, paths_.user_share);
  const std::optional<InstalledMachines> kept = LoadInstalledMachines(kCache);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->configs.size(), 1U);
  EXPECT_EQ(kept->configs[0].name, "Found_Machine");

  // The cache is now true for these folders: no discovery.
  MachineFinder again(paths_, kCache, 3, discover);
  again.Start();
  again.Wait();
  // The same discoverer was handed in again, so a needless renewal would have made this 2.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(again.Known().configs.at(0).name, "Found_Machine");
}

TEST_F(MachineFinderTest, TheStopReachesTheDiscoverer) {
  SaveInstalledMachines(OneMachine("made for another openMSX", "Old_Machine"), kCache);
  std::atomic<bool> started{false}, saw_stop{false};
  // Works on until it is told to stop. The finder's destructor has to raise the stop and wait for
  // this call to end, as the lambda uses locals of the test.
  auto discover = [&](const OpenMsxPaths& paths, unsigned, const std::atomic<bool>* stop) {
    started = true;
    // With the limit, a stop that never arrives fails the test after ten seconds instead of
    // hanging it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop->load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read once more to tell the two ways out of the loop apart: after a timeout this is still
    // false.
    saw_stop = stop->load();
    // Carries the matching fingerprint, so if it were saved it would pass for a finished list.
    return OneMachine(Fingerprint(paths), "Half_Found");
  };
  {
    MachineFinder finder(paths_, kCache, 1, discover);
    finder.Start();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The finder may only be destroyed once the discoverer is running; otherwise the stop could
    // come before the call and saw_stop would stay false.
    while (!started && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(started) << "the discoverer was not asked";
  }
  EXPECT_TRUE(saw_stop);
  const std::optional<InstalledMachines> kept = LoadInstalledMachines(kCache);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->configs.at(0).name, "Old_Machine") << "nothing half found is kept";
}

TEST_F(MachineFinderTest, ADiscovererThatFailsLeavesTheCachesList) {
  SaveInstalledMachines(OneMachine("made for another openMSX", "Old_Machine"), kCache);
  MachineFinder finder(paths_, kCache, 1,
                       [](const OpenMsxPaths&, unsigned, const std::atomic<bool>*) -> InstalledMachines {
                         // The exception must be caught on the finder's side: one that escapes a
                         // std::thread ends the program.
                         throw std::runtime_error("no program");
                       });
  finder.Start();
  finder.Wait();
  EXPECT_TRUE(finder.Finished());
  EXPECT_EQ(finder.Known().configs.at(0).name, "Old_Machine");
  // The old fingerprint must stay too; a new one on the old list would make the cache look up to
  // date.
  EXPECT_EQ(LoadInstalledMachines(kCache)->fingerprint, "made for another openMSX");
}

// The menu is told when the renewal ends: on the renewal's thread once it has
// the answer, or at once when it is asked after the end.
TEST_F(MachineFinderTest, TellsWhenTheRenewalEnds) {
  // Holds the discoverer back, so the renewal cannot end before the test has checked that nothing
  // was told.
  std::atomic<bool> release = false;
  auto discover = [&](const OpenMsxPaths& paths, unsigned, const std::atomic<bool>*) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return OneMachine(Fingerprint(paths), "Found_Machine");
  };
  MachineFinder finder(paths_, kCache, 1, discover);
  std::atomic<int> told = 0;
  std::atomic<bool> known_when_told = false;
  finder.WhenFinished([&] {
    // No cache is saved in this test, so a single machine here can only be the one found. It also
    // shows that Known may be called from inside the callback.
    known_when_told = finder.Known().configs.size() == 1;
    ++told;
  });
  finder.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(told, 0);
  release = true;
  // The count is checked straight after this, so Wait must not return before the callback has run.
  finder.Wait();
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(known_when_told);
  // A plain int is enough: the renewal is over, and the call has to happen inside WhenFinished
  // itself.
  int told_late = 0;
  finder.WhenFinished([&] { ++told_late; });
  EXPECT_EQ(told_late, 1);
  // An empty callback must be accepted after the end without being called.
  finder.WhenFinished({});
}

// The copies of the cache that a save killed half way left go; those of a
// living process, the young ones and names of another form stay.
TEST_F(MachineFinderTest, TheCopiesAKilledSaveLeftAreSwept) {
  // Gives a process number that belongs to nobody: the child ends at once and waitpid reaps it.
  // Unreaped, it would still hold its number and look alive.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream buffers copied from the test process.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string dead = std::to_string(child);
  const std::string living = std::to_string(::getpid());
  const std::string old_copy = std::string(kCache) + ".new." + dead + ".0";
  const std::string young_copy = std::string(kCache) + ".new." + dead + ".1";
  // Each name misses one condition for sweeping: the cache itself, a copy too young, a living
  // process, no number at the end, an "x" before the process number, and a copy of another file.
  const std::vector<std::string> kept = {kCache,
                                         young_copy,
                                         std::string(kCache) + ".new." + living + ".0",
                                         std::string(kCache) + ".new." + dead,
                                         std::string(kCache) + ".new.x" + dead + ".0",
                                         "system/other.txt.new." + dead + ".0"};
  for (const std::string& name : kept) std::ofstream(name) << "x";
  std::ofstream(old_copy) << "x";
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& name : kept) {
    // Made old like old_copy, so that their names and not their age are what keeps them.
    if (name != young_copy) std::filesystem::last_write_time(name, an_hour_ago);
  }
  std::filesystem::last_write_time(old_copy, an_hour_ago);
  // The link's name fits and its target is an hour old, so only its being a link can spare it.
  std::filesystem::create_symlink("other.txt.new." + dead + ".0",
                                  std::string(kCache) + ".new." + dead + ".2");
  EXPECT_EQ(SweepStaleCacheCopies(kCache), 1u);
  EXPECT_FALSE(std::filesystem::exists(old_copy));
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(std::string(kCache) + ".new." + dead + ".2"));
}

}  // namespace
}  // namespace bramble::machines
