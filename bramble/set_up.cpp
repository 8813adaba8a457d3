/*
 * Brings a front-end directory to a usable state in a fixed order: the folders, then roms as a
 * link or a folder, then the game data, made by a separate program that is waited for. Each run
 * looks at what is on the disk and skips what is already done, so it can be repeated. What was
 * made before a failure stays in place.
 */
#include "bramble/set_up.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace bramble {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// Makes `folder` where there is nothing of that name; says whether it did.
// A name that stands for anything but a folder (or a link to one) fails.
bool MakeFolder(const fs::path& folder) {
  std::error_code error;
  const bool made = fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    throw SetUpError("cannot make the folder " + Quoted(folder) +
                     (error ? ": " + error.message() : ": something else of that name is there"));
  }
  return made;
}

}  // namespace

void LinkRomFolder(const fs::path& link, const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw SetUpError("the ROM folder " + Quoted(folder) + " is not there (make it, or choose another)");
  }
  // The status is that of the link itself, so one leading nowhere is still seen as a link and not
  // as a missing name.
  const fs::file_status status = fs::symlink_status(link, error);
  // Compares what the two names lead to, not their spelling. It comes before the emptiness check,
  // so a front-end roms folder chosen as the ROM folder itself is kept even with files in it.
  if (fs::exists(status) && fs::equivalent(link, folder, error)) return;
  if (fs::is_directory(status)) {
    // A folder that cannot be listed gives false here and is refused like a full one.
    if (!fs::is_empty(link, error)) {
      throw SetUpError(Quoted(link) + " holds files of its own, so it is not made a link to the ROM folder " +
                       Quoted(folder) + ": move its files there, or take the ROM folder setting away");
    }
    fs::remove(link, error);
    if (error) throw SetUpError("cannot take the empty folder " + Quoted(link) + " away: " + error.message());
  } else if (fs::exists(status) && !fs::is_symlink(status)) {
    throw SetUpError(Quoted(link) +
                     " is neither a folder nor a link, so it is not made a link to the ROM folder");
  }
  // The new link is made beside the old one and renamed over it, so roms
  // is never missing.
  const fs::path fresh = link.string() + ".new";
  // A leftover from an interrupted run would make the next call fail.
  fs::remove(fresh, error);
  fs::create_directory_symlink(folder, fresh, error);
  if (!error) fs::rename(fresh, link, error);
  if (error) {
    // A code of its own, so that cleaning up does not overwrite the error reported below.
    std::error_code ignored;
    fs::remove(fresh, ignored);
    throw SetUpError("cannot make " + Quoted(link) + " a link to " + Quoted(folder) + ": " + error.message());
  }
}

int RunAndWait(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers lead into words, which must not change until the child is started.
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t child = -1;
  const int error = ::posix_spawn(&child, words.front().c_str(), nullptr, nullptr, pointers.data(), environ);
  if (error != 0) throw SetUpError("cannot start " + Quoted(program) + ": " + std::strerror(error));
  int status = 0;
  // A signal caught while waiting ends waitpid with EINTR though the child may still run, so the
  // wait is taken up again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw SetUpError("lost " + Quoted(program) + ": " + std::strerror(errno));
  }
  // SIGTERM, 15, becomes 143, so a killed program never looks like one that returned 0.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

SetUpDone SetUpFrontEnd(const SetUpPlan& plan) {
  SetUpDone done;
  done.made_directory = MakeFolder(plan.front_end);
  MakeFolder(plan.front_end / "system");
  MakeFolder(plan.front_end / "update");
  const fs::path roms = plan.front_end / "roms";
  if (plan.rom_folder) {
    LinkRomFolder(roms, *plan.rom_folder);
    done.rom_folder = *plan.rom_folder;
  } else {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(roms, error);
    if (fs::is_symlink(status) && !fs::is_directory(roms, error)) {
      throw SetUpError("the ROM folder that " + Quoted(roms) + " leads to is not there");
    }
    if (!fs::is_symlink(status)) MakeFolder(roms);
    // Joining with an absolute link target yields that target alone; a relative one, such as
    // ../msx, is taken from the front-end directory, where the link stands.
    done.rom_folder = fs::is_symlink(status) ? plan.front_end / fs::read_symlink(roms, error) : roms;
  }

  std::error_code error;
  // Any entry of this name counts as data, even a link leading nowhere, and the tool is not run
  // over it.
  if (fs::exists(fs::symlink_status(plan.front_end / "system" / "msx.bin", error))) return done;
  if (!fs::is_regular_file(plan.software_database, error)) {
    done.lacks_software_database = true;
    return done;
  }
  const int status = RunAndWait(plan.data_tool, {plan.software_database.string(), plan.front_end.string()});
  if (status != 0) {
    throw SetUpError("the data tool " + Quoted(plan.data_tool) + " failed (status " + std::to_string(status) +
                     ") making the game data from " + Quoted(plan.software_database));
  }
  done.made_data = true;
  return done;
}

}  // namespace bramble
