// Links planted in system/ where the update utility writes: each file it
// writes is either refused ("Path/File access error") or made a file of its
// own, and nothing outside the front-end directory changes.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/control_file.h"
#include "update/testing/update_run.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using namespace bramble::testing;

const std::string kUnsorted = Game("k1", "KONAMI Zebra") + Game("k2", "KONAMI Alpha");
const std::string kSorted = Game("k2", "KONAMI Alpha") + Game("k1", "KONAMI Zebra");

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// One file of the list with a link planted in its place, the step of the
// utility that writes it, and what becomes of the name.
struct PlantedCase {
  std::string name;
  std::string path;
  std::function<void(UpdateRun&)> step;
  bool refused;           // "Path/File access error"; else the step succeeds
  std::string own_bytes;  // not refused: the name is a file of its own holding these, or gone when empty
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

void Complete(UpdateRun& run) { CompleteUpdate(run.context, SourceKind::UpdateFile, MergeCounts{1, 0, 0}); }

std::vector<PlantedCase> PlantedCases() {
  return {
      {"ControlFile", kControlFilePath, [](UpdateRun& run) { WriteControlWord(run.files, "loader"); }, true,
       ""},
      {"Database", kDatabasePath, [](UpdateRun& run) { PrepareUpdate(run.context, SourceKind::UpdateFile); },
       true, ""},
      {"Backup", kBackupPath, [](UpdateRun& run) { PrepareUpdate(run.context, SourceKind::UpdateFile); },
       false, kUnsorted},
      {"RomsCache", kRomsCachePath, Complete, false, " "},
      {"OldRomsCache", kRomsOldCachePath, Complete, false, " "},
      {"LoadCache", kLoadCachePath, Complete, false, ""},
      // The sort's copy, as a link planted while the run waited at its last
      // prompt: the sort comes after it with no prompt between.
      {"SortCopy", kSortCopyPath, Complete, false, ""},
  };
}

// Where the planted link leads: to a file outside (with contents, or empty,
// as a file the system could fill), or nowhere.
enum class Target { File, EmptyFile, Nothing };

class PlantedLink : public ::testing::TestWithParam<std::tuple<PlantedCase, Target>> {};

TEST_P(PlantedLink, LeavesTheOutsideUntouched) {
  const PlantedCase& c = std::get<0>(GetParam());
  const Target target = std::get<1>(GetParam());
  UpdateRun run;
  fs::create_directory("outside");
  const std::string kept = target == Target::EmptyFile ? "" : std::string(8192, 'k');
  TempFrontEnd::WriteBytes("outside/kept", kept);
  fs::permissions("outside/kept", fs::perms(0640));
  TempFrontEnd::WriteBytes(kUpdateFilePath, Game("k3", "KONAMI New"));
  if (c.path != kDatabasePath) TempFrontEnd::WriteBytes(kDatabasePath, kUnsorted);
  fs::create_symlink(fs::absolute(target == Target::Nothing ? "outside/absent" : "outside/kept"), c.path);
  run.console.Type("y");
  run.console.TypeLater("x");

  if (c.refused) {
    EXPECT_EQ(CaughtFailure([&] { c.step(run); }).text(), ErrorText::PathFileAccessError);
    EXPECT_TRUE(fs::is_symlink(c.path));
  } else {
    c.step(run);
    EXPECT_FALSE(fs::is_symlink(c.path));
    if (c.own_bytes.empty()) {
      EXPECT_FALSE(TempFrontEnd::Exists(c.path));
    } else {
      EXPECT_EQ(TempFrontEnd::ReadBytes(c.path), c.own_bytes == " " ? "" : c.own_bytes);
    }
  }

  EXPECT_EQ(TempFrontEnd::ReadBytes("outside/kept"), kept);
  EXPECT_EQ(ModeOf("outside/kept"), 0640u) << "no mode set through a link";
  EXPECT_FALSE(fs::exists(fs::symlink_status("outside/absent"))) << "nothing created through a link";
  if (c.path != kDatabasePath) {
    EXPECT_FALSE(fs::is_symlink(kDatabasePath));
    const std::string database = TempFrontEnd::ReadBytes(kDatabasePath);
    EXPECT_TRUE(database == kUnsorted || database == kSorted) << "the database, as it was or sorted";
  }
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         ::testing::Combine(::testing::ValuesIn(PlantedCases()),
                                            ::testing::Values(Target::File, Target::EmptyFile,
                                                              Target::Nothing)),
                         [](const auto& param_info) {
                           const Target target = std::get<1>(param_info.param);
                           return std::get<0>(param_info.param).name + (target == Target::File ? "ToAFile"
                                                                        : target == Target::EmptyFile
                                                                            ? "ToAnEmptyFile"
                                                                            : "Dangling");
                         });

// A whole run with a dangling link as the sort's copy (as a crash or a hand
// may leave one): the link goes, nothing is made where it led, and the run
// ends with its database sorted.
TEST(PlantedLinkRun, DanglingSortCopyIsRemovedAndTheRunSorts) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, kUnsorted);
  TempFrontEnd::WriteBytes(kUpdateFilePath, Game("k3", "KONAMI New"));
  fs::create_symlink(fs::absolute("absent"), kSortCopyPath);
  run.console.Type("y");
  run.console.TypeLater("x");
  RunUpdate(run.context, SourceKind::UpdateFile);
  EXPECT_FALSE(fs::exists(fs::symlink_status("absent")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(kSortCopyPath)));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath),
            Game("k2", "KONAMI Alpha") + Game("k3", "KONAMI New") + Game("k1", "KONAMI Zebra"));
}

}  // namespace
}  // namespace bramble
