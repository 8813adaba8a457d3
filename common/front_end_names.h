// The names both programs and the menu share: the command words of the
// control file and every file of the front-end directory's system/ and
// update/ folders. Each stands here once, as a constant the compiler lays
// down, so that nothing is built, and nothing can fail, before main. A path
// is a character array: it is a view wherever one is wanted and is passed
// as it stands wherever the file layer takes a name.
#pragma once

#include <string_view>

namespace bramble {

// The command words, the whole first line of system/loader.ini.
inline constexpr std::string_view kLoaderWord = "loader";
inline constexpr std::string_view kEmulatorWord = "msx";
inline constexpr std::string_view kCatalogueUpdateWord = "update 1";
inline constexpr std::string_view kUpdateFileWord = "update 2";
inline constexpr std::string_view kExitWord = "exit";

// The programs the launcher runs for them, from the front-end directory.
inline constexpr char kMenuProgram[] = "loader.exe";
inline constexpr char kEmulatorProgram[] = "msx.bat";
inline constexpr char kUpdateProgram[] = "update.exe";

inline constexpr char kSystemDirectory[] = "system";
// The control file: the command word that says what runs next.
inline constexpr char kControlFilePath[] = "system/loader.ini";
// The game database, its backup, the sort's mark (it stands while the
// database may be out of order, and holds the journal of an exchange in
// place or, once renamed over it, the sorted copy), and the copy the sort
// makes under a name of its own before it is sorted and complete.
inline constexpr char kDatabasePath[] = "system/msx.bin";
inline constexpr char kBackupPath[] = "system/msx.bak";
inline constexpr char kSortCopyPath[] = "system/msx.srt";
inline constexpr char kSortNewCopyPath[] = "system/msx.srn";
// The menu's caches, reset by an update that changed the database:
//   load.bin  the games of the database as loaded, each with its ROM;
//   roms.bin  the latest scan of roms/;
//   roms.old  the scan before it, used when roms.bin cannot be.
inline constexpr char kLoadCachePath[] = "system/load.bin";
inline constexpr char kRomsCachePath[] = "system/roms.bin";
inline constexpr char kRomsOldCachePath[] = "system/roms.old";
// The game the menu chose for msx.bat, and the menu's place across runs.
inline constexpr char kChosenGamePath[] = "system/game.key";
inline constexpr char kMenuPlacePath[] = "system/menu.pos";
// What the menu remembers of the games played and marked (not a cache: an
// update keeps it), and where msx.bat keeps each game's saved machine state
// and its picture (SHA1.oms, SHA1.png; SHA1.bad says why the last state
// could not be loaded).
inline constexpr char kPlayMemoryPath[] = "system/played.bin";
inline constexpr char kStatesDirectory[] = "system/states";
// What the software database says of each ROM dump, for the menu's tags and
// details line; made by the demo data tool, never reset by an update.
inline constexpr char kDumpDetailsPath[] = "system/dumps.bin";
// The mapper openMSX is told to use for a ROM it does not know, found by
// the menu's trials or chosen by the user; read by msx.bat.
inline constexpr char kKeptMappersPath[] = "system/mappers.txt";
// What openMSX can start on this computer, as the menu found it last.
inline constexpr char kMachinesCachePath[] = "system/machines.txt";
// Where the file system keeps no locks, the locks of a running update.exe
// and of a running launcher.
inline constexpr char kUpdateLockPath[] = "system/update.lck";
inline constexpr char kLauncherLockPath[] = "system/launch.lck";

inline constexpr char kUpdateDirectory[] = "update";
// The two sources of an update: the ROM catalogue and the update file.
inline constexpr char kCataloguePath[] = "update/msx.dat";
inline constexpr char kUpdateFilePath[] = "update/update.dat";

// The user's ROM files, scanned by the menu.
inline constexpr char kRomFolder[] = "roms";

}  // namespace bramble
