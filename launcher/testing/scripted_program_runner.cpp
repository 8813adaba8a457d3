/*
 * Replays program starts from a script: RunAndWait logs the command and the held files, then
 * alters the control file as the step says. Finds looks at the same step through the shared index.
 * Paths hang on the current directory, which must be the front-end's.
 */
#include "launcher/testing/scripted_program_runner.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/control_file.h"

namespace bramble::testing {
namespace {

void LeaveInControlFile(const std::string& bytes) {
  std::ofstream(kControlFilePath, std::ios::binary | std::ios::trunc) << bytes;
}

// Files under the front-end's system/ that this process holds open.
std::vector<std::string> OpenFilesUnderSystem() {
  std::error_code error;
  // The closing slash keeps a sibling such as "system2/x" from matching.
  const std::string system = (std::filesystem::current_path() / "system").string() + "/";
  std::vector<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // A descriptor whose link cannot be read is skipped.
    if (!error && target.starts_with(system)) held.push_back(target);
  }
  return held;
}

}  // namespace

ProgramEnd ScriptedProgramRunner::RunAndWait(const std::string& command) {
  log_.push_back(command);
  for (const std::string& path : OpenFilesUnderSystem()) log_.push_back(command + " holds " + path);
  const ScriptedRun step = next_ < script_.size() ? script_[next_++] : ScriptedRun("exit");
  // Taking the error code keeps a removal that fails from throwing.
  std::error_code ignored;
  if (step.leaves == "-keep" || step.leaves == "-missing") {
    // the control file stays as it is
  } else if (step.leaves == "-empty") {
    LeaveInControlFile("");
  } else if (step.leaves == "-delete") {
    std::filesystem::remove(kControlFilePath, ignored);
  } else if (step.leaves == "-ctrlz") {
    LeaveInControlFile("\x1A");
  } else if (step.leaves == "-nosystem") {
    std::filesystem::remove_all("system", ignored);
  } else {
    LeaveInControlFile(step.leaves + "\r\n");
  }
  return step.end;
}

// Peeks without advancing next_, so the answer holds until the next RunAndWait; a used-up script
// counts as found.
bool ScriptedProgramRunner::Finds(const std::string&) {
  return next_ >= script_.size() || script_[next_].leaves != "-missing";
}

}  // namespace bramble::testing
