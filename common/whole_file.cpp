#include "common/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace bramble {

WholeFile::~WholeFile() {
  if (open() && !placed_at_.empty()) ::unlink(path_.c_str());
}

std::size_t WholeFile::ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Refused by the system: the file is open for writing only.
  return ReadByCalls(offset, out, ReadableCount(offset, out));
}

void WholeFile::Flush() {
  if (!open()) return;
  CutTo(written_end_);
  Sync();
  flushed_ = true;
}

void WholeFile::Close() {
  if (!open()) return;
  // The old contents go only now that the new ones are written whole.
  CutTo(written_end_);
  if (!placed_at_.empty()) return PlaceRenewed(ReleaseDescriptor());
  CloseDescriptor();
}

void WholeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (!WriteStarts(offset, data)) Put(offset, data);
}

void WholeFile::PlaceRenewed(UniqueFd fd) {
  const std::string placed_at = std::exchange(placed_at_, std::string());
  try {
    const std::optional<mode_t> mode = [&]() -> std::optional<mode_t> {
      struct stat standing {};
      // A link is replaced, not followed: its own bits mean nothing.
      if (::lstat(placed_at.c_str(), &standing) == 0 && S_ISLNK(standing.st_mode)) return std::nullopt;
      return ModeOfReplaced(placed_at, FileOperation::Close);
    }();
    if (mode && ::fchmod(fd.get(), *mode) != 0) FailOnFile(errno, FileOperation::Close, path_);
    fd.reset();
    if (::rename(path_.c_str(), placed_at.c_str()) != 0) FailOnFile(errno, FileOperation::Close, placed_at);
  } catch (const Failure&) {
    fd.reset();
    ::unlink(path_.c_str());
    throw;
  }
  if (flushed_) PosixDirectory(DirectoryOf(placed_at), FileOperation::Flush).Sync();
}

}  // namespace bramble
