// The menu's own files under system/, each with a link planted in its place:
// the menu's write makes the name a file of its own and changes nothing
// where the link leads.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/temp_front_end.h"
#include "demo/cache_file.h"
#include "common/front_end_names.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::TempFrontEnd;

TEST(MenuFileLinks, WriteWholeFileReplacesTheLinkAndLeavesItsTargetAlone) {
  for (const std::string path : {kMenuPlacePath, kRomsCachePath, kRomsOldCachePath, kLoadCachePath, kChosenGamePath}) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(path + (dangling ? " linked to nothing" : " linked to an outside file"));
      TempFrontEnd dir;
      fs::create_directory("outside");
      TempFrontEnd::WriteBytes("outside/kept", "kept");
      fs::create_symlink(fs::absolute(dangling ? "outside/absent" : "outside/kept"), path);

      EXPECT_TRUE(WriteWholeFile(PosixFileSystem(), path, "the menu's own"));

      EXPECT_FALSE(fs::is_symlink(path));
      EXPECT_EQ(TempFrontEnd::ReadBytes(path), "the menu's own");
      EXPECT_EQ(TempFrontEnd::ReadBytes("outside/kept"), "kept");
      EXPECT_FALSE(fs::exists(fs::symlink_status("outside/absent")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".new")));
    }
  }
}

}  // namespace
}  // namespace bramble
