// The menu's own files under system/, each with a link planted in its place:
// the menu's write makes the name a file of its own and changes nothing
// where the link leads.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/control_file.h"
#include "common/front_end_names.h"
#include "common/testing/temp_front_end.h"
#include "menu/menu.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/sha1.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::TempFrontEnd;

TEST(MenuFileLinks, WriteWholeFileReplacesTheLinkAndLeavesItsTargetAlone) {
  for (const std::string path :
       {kMenuPlacePath, kRomsCachePath, kRomsOldCachePath, kLoadCachePath, kChosenGamePath}) {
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

// The menu itself, started twice with every file it writes a link to an
// outside file or to nothing: the first start plays the first game (the
// caches, menu.pos, game.key and the control word are written), the second,
// with a ROM more in roms/, writes roms.old too and ends with Esc.
TEST(MenuFileLinks, TheMenuWritesFilesOfItsOwn) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "links to nothing" : "links to outside files");
    TempFrontEnd dir;
    fs::create_directories("roms");
    fs::create_directory("outside");
    std::string database;
    for (const int n : {1, 2}) {
      const std::string rom = "ROM image of game " + std::to_string(n);
      TempFrontEnd::WriteBytes("roms/game" + std::to_string(n) + ".rom", rom);
      std::string key = Sha1Hex(Sha1::Of(rom));
      key.resize(kKeySize, ' ');
      database += testing::Game(key, "Game " + std::to_string(n));
    }
    TempFrontEnd::WriteBytes(kDatabasePath, database);
    const std::vector<std::string> written = {kControlFilePath,  kMenuPlacePath, kRomsCachePath,
                                              kRomsOldCachePath, kLoadCachePath, kChosenGamePath};
    for (std::size_t i = 0; i < written.size(); ++i) {
      const std::string target = "outside/file" + std::to_string(i);
      if (!dangling) TempFrontEnd::WriteBytes(target, "kept");
      fs::create_symlink(fs::absolute(target), written[i]);
    }

    for (const std::string keys : {"\r", "\x1by"}) {
      ScriptedConsole console;
      console.TypeLater(keys);
      TextScreen screen;
      EXPECT_EQ(RunMenu(screen, console, PosixFileSystem()), keys == "\r" ? "msx" : "exit");
      TempFrontEnd::WriteBytes("roms/game3.rom", "a ROM no game has");
    }

    for (std::size_t i = 0; i < written.size(); ++i) {
      SCOPED_TRACE(written[i]);
      EXPECT_FALSE(fs::is_symlink(written[i]));
      EXPECT_TRUE(fs::is_regular_file(written[i]));
      const std::string target = "outside/file" + std::to_string(i);
      if (dangling) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      } else {
        EXPECT_EQ(TempFrontEnd::ReadBytes(target), "kept");
      }
    }
    EXPECT_EQ(TempFrontEnd::ReadBytes(kControlFilePath), "exit\r\n");
  }
}

}  // namespace
}  // namespace bramble
