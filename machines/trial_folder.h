// The private folders of the mapper trials, WORK/mapper-trial.XXXXXX, and
// the sweep of those a killed menu left. A folder is held by the process that
// made it (flock on the folder itself, which the system drops however the
// process ends), so a sweep at the next start removes only the folders no
// living process holds.
//
//   std::unique_ptr<TrialFolder> folder = TrialFolder::Make("system");
//   ... folder->path() + "/trial.tcl" ...      // removed with the folder
//   SweepStaleTrialFolders("system");          // at the menu's start
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace bramble::machines {

// What every trial folder's name starts with.
inline constexpr std::string_view kTrialFolderPrefix = "mapper-trial.";

class TrialFolder {
 public:
  // A new folder under WORK, only the user's, held until the result is
  // destroyed; nullptr when it cannot be made or held.
  static std::unique_ptr<TrialFolder> Make(const std::string& work);
  // Removes the folder with what it holds, then lets it go.
  ~TrialFolder();
  TrialFolder(const TrialFolder&) = delete;
  TrialFolder& operator=(const TrialFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  TrialFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

// Removes each folder under WORK named as a trial folder that no process
// holds, with what it holds; returns how many. A folder changed less than
// YOUNGEST ago is left even when free (its maker may not hold it yet), and
// so is anything else of such a name: a link, a file. Where the file system
// keeps no flock locks, nothing is removed.
std::size_t SweepStaleTrialFolders(const std::string& work,
                                   std::chrono::seconds youngest = std::chrono::seconds(10));

}  // namespace bramble::machines
