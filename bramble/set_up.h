// The user's front-end directory made ready for the launcher: its folders,
// the ROM folder it names, and, on the first run, the game data.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bramble {

// A front-end directory that cannot be made ready; what() says why.
class SetUpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SetUpPlan {
  std::filesystem::path front_end;
  // The folder the ROM files are in, when one is chosen: the front-end
  // directory's roms becomes a link to it. None leaves roms as it is, or
  // makes it a folder when there is none.
  std::optional<std::filesystem::path> rom_folder;
  // The data tool, run as TOOL SOFTWAREDB.XML FRONT-END-DIR when the
  // directory has no game database yet and the software database is there.
  std::filesystem::path data_tool;
  std::filesystem::path software_database;
};

struct SetUpDone {
  bool made_directory = false;           // the front-end directory is new
  bool made_data = false;                // the data tool ran
  bool lacks_software_database = false;  // no database, and none to make one from
  std::filesystem::path rom_folder;      // where the ROM files go
};

// Makes the front-end directory (and its parents) with system/, update/
// and roms/ where they are missing, points roms at the chosen ROM folder,
// and makes the data where system/msx.bin is missing. Changes nothing of
// the user's files: a roms folder of the front-end directory that holds
// files is never replaced by a link, and a chosen ROM folder that is not
// there is a SetUpError, as is a data tool that fails.
SetUpDone SetUpFrontEnd(const SetUpPlan& plan);

// Makes `link` a symbolic link to `folder` (an existing folder), unless it
// already leads there: a link is replaced, an empty folder taken away
// first, anything else a SetUpError.
void LinkRomFolder(const std::filesystem::path& link, const std::filesystem::path& folder);

// Runs `program` with `arguments` (not through a shell) and waits for it;
// its exit status, or 128 and the signal that ended it. A program that
// cannot be started is a SetUpError.
int RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace bramble
