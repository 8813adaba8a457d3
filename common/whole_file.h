// A file of the real file system written whole, from its first byte, open
// for writing only: a replaced file (the old contents dropped only when it
// is closed, so a write that fails leaves them standing) or a renewed one
// (written under the name with ".new" added, and put in the old file's
// place in one rename when it is closed). It is never mapped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/posix_descriptor.h"

namespace bramble {

class WholeFile final : public DescriptorFile {
 public:
  // A replaced file at `path`.
  WholeFile(UniqueFd fd, std::string path) : DescriptorFile(std::move(fd), true, std::move(path)) {}
  // A renewed file: `fd` is the new file at `path`, which takes the place of
  // `placed_at` when it is closed.
  WholeFile(UniqueFd fd, std::string path, std::string placed_at)
      : DescriptorFile(std::move(fd), true, std::move(path)), placed_at_(std::move(placed_at)) {}
  // After a failure a renewed file goes, the old one left in its place.
  ~WholeFile() override;

  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  // Cut to what was written, and on the disk.
  void Flush() override;
  void Close() override;

 private:
  // The renewed file, whole, takes its place, with the permissions of the
  // file it replaces; a flushed one with its name on the disk. When it
  // cannot, it goes and the old file stands.
  void PlaceRenewed(UniqueFd fd);

  // A renewed file's name to take when closed; empty for a replaced one.
  std::string placed_at_;
  bool flushed_ = false;
};

}  // namespace bramble
