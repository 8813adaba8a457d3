// The menu's renewal in a program of its own: a stand-in for
// installed_machines is run with --write-cache, and what it wrote is shown.
#include "menu/child_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/testing/temp_front_end.h"
#include "menu/game_machines.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using machines::InstalledMachines;

// A relative path: the test below expects it in args.txt exactly as written here.
constexpr const char* kCache = "system/machines.txt";

InstalledMachines OneMachine(std::string fingerprint, std::string name) {
  InstalledMachines machines;
  machines.fingerprint = std::move(fingerprint);
  machines.configs.emplace_back();
  machines.configs.back().name = std::move(name);
  machines.configs.back().starts = true;
  return machines;
}

// Each test starts with a cache that names Old_Machine and a ready list in found.txt that names
// Found_Machine. The name shown afterwards therefore tells whether the program's answer was taken
// or the cache's list stood.
class ChildDiscoveryTest : public ::testing::Test {
 protected:
  ChildDiscoveryTest() {
    paths_.system_share = front_end_.path() / "share";
    paths_.user_share = front_end_.path() / "user";
    machines::SaveInstalledMachines(OneMachine("made for another openMSX", "Old_Machine"), kCache);
    machines::SaveInstalledMachines(OneMachine("found", "Found_Machine"), "found.txt");
  }

  // A stand-in installed_machines of BODY (sh), its arguments in args.txt.
  fs::path Program(const std::string& body) const {
    const fs::path program = front_end_.path() / "installed_machines";
    // The stream is a temporary that closes at the end of this statement. The script is then
    // complete before it is run, and Linux refuses to run a file that is still open for writing.
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" >args.txt\n" << body << "\n";
    ::chmod(program.c_str(), 0755);
    return program;
  }

  // Runs one renewal through a finder and gives the name of the first machine it knows, or "" when
  // it knows none.
  std::string Shown(const fs::path& program) const {
    FinderMachines finder(paths_, kCache, program);
    finder.Start();
    const InstalledMachines known = finder.Known(true);
    return known.configs.empty() ? "" : known.configs[0].name;
  }

  testing::TempFrontEnd front_end_;
  machines::OpenMsxPaths paths_;
};

TEST_F(ChildDiscoveryTest, RunsTheProgramAndShowsTheCacheItWrote) {
  EXPECT_EQ(Shown(Program("cp found.txt \"$2\"")), "Found_Machine");
  EXPECT_EQ(testing::TempFrontEnd::ReadBytes("args.txt"), "--write-cache system/machines.txt --parallel 8\n");
  EXPECT_EQ(machines::LoadInstalledMachines(kCache)->configs.at(0).name, "Found_Machine");
}

TEST_F(ChildDiscoveryTest, WithoutAnAnswerTheCachesListStands) {
  // The "fails" case writes a good cache before it exits with 1, so it shows that the exit status
  // counts even when the file could be read.
  const struct {
    const char* what;
    const char* body;  // empty: no program at all
  } cases[] = {
      {"no program", nullptr},
      {"fails", "cp found.txt \"$2\"; exit 1"},
      {"writes nothing", "exit 0"},
      {"writes no cache", "echo nonsense >\"$2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The absent program has a path, only no file there, so it gets as far as the attempt to start
    // it and not just to the check for an empty path.
    const fs::path program = c.body ? Program(c.body) : front_end_.path() / "absent";
    EXPECT_EQ(Shown(program), "Old_Machine");
    fs::remove(program);
    // Two of the cases overwrite the cache, so it is put back before the next one; otherwise that
    // one would start from their leavings.
    machines::SaveInstalledMachines(OneMachine("made for another openMSX", "Old_Machine"), kCache);
  }
}

TEST_F(ChildDiscoveryTest, AStopEndsTheProgramWithSigterm) {
  // The trap is set before started.txt is written, so once that file exists SIGTERM is sure to
  // reach the trap. The sleeps are short because a shell runs a trap only after its current
  // command has ended.
  const fs::path program = Program(
      "trap 'echo stopped >stopped.txt; exit 1' TERM\n"
      "echo started >started.txt\n"
      "while :; do sleep 0.05; done");
  {
    FinderMachines finder(paths_, kCache, program);
    finder.Start();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The wait has a limit, so a program that does not start fails the test after 20 seconds
    // instead of hanging it.
    while (!fs::exists("started.txt") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists("started.txt"));
  }  // the finder stops: SIGTERM, then waits for the program's end
  EXPECT_TRUE(fs::exists("stopped.txt"));
  EXPECT_EQ(machines::LoadInstalledMachines(kCache)->configs.at(0).name, "Old_Machine");
}

TEST(ProgramBeside, IsInTheRunningProgramsFolder) {
  const fs::path beside = ProgramBeside("installed_machines");
  EXPECT_EQ(beside.filename(), "installed_machines");
  EXPECT_TRUE(fs::equivalent(beside.parent_path(), fs::canonical("/proc/self/exe").parent_path()));
}

}  // namespace
}  // namespace bramble
