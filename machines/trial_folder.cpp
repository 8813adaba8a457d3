#include "machines/trial_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "machines/file_age.h"

namespace bramble::machines {
namespace {

// The folder at PATH opened for its lock, never through a link; -1 when it
// is none.
int OpenFolder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the lock on FD was taken without waiting.
bool TakeHold(int fd) {
  int result = 0;
  while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

void RemoveAll(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

std::unique_ptr<TrialFolder> TrialFolder::Make(const std::string& work) {
  std::string path = work + "/" + std::string(kTrialFolderPrefix) + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) return nullptr;
  const int fd = OpenFolder(path);
  // A file system that keeps no flock locks still has its trials: only
  // the sweep passes their folders over.
  if (fd < 0 || (!TakeHold(fd) && errno == EWOULDBLOCK)) {
    if (fd >= 0) ::close(fd);
    RemoveAll(path);
    return nullptr;
  }
  return std::unique_ptr<TrialFolder>(new TrialFolder(std::move(path), fd));
}

TrialFolder::~TrialFolder() {
  // Removed while still held, so that no sweep takes it half removed.
  RemoveAll(path_);
  ::close(fd_);
}

std::size_t SweepStaleTrialFolders(const std::string& work, std::chrono::seconds youngest) {
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(work.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string_view name = entry->d_name;
      if (name.size() > kTrialFolderPrefix.size() && name.starts_with(kTrialFolderPrefix))
        names.emplace_back(name);
    }
    ::closedir(folder);
  }
  std::size_t removed = 0;
  for (const std::string& name : names) {
    const std::string path = work + "/" + name;
    const int fd = OpenFolder(path);
    if (fd < 0) continue;
    struct stat status {};
    // Held by a living process, or too young to tell: left.
    if (TakeHold(fd) && ::fstat(fd, &status) == 0 && !YoungerThan(status.st_mtim, youngest)) {
      RemoveAll(path);
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace bramble::machines
