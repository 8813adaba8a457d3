// A record file of the real file system, opened for reading, or for reading
// and writing: mapped into memory once it is over 4 KB, so that a record
// read or a rewrite costs a memory copy and not a system call, while every
// write lands in the system's page cache at once. A mapped page the system
// cannot give (the file cut short by another program, a hole a full disk
// cannot fill) fails the read with "Input past end of file" and the write
// with "Disk full" (see mapped_access.h); the mapping is then dropped, so a
// later access maps the file anew.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/posix_descriptor.h"

namespace bramble {

class MappedRecordFile final : public DescriptorFile {
 public:
  MappedRecordFile(UniqueFd fd, bool writable, std::string path)
      : DescriptorFile(std::move(fd), writable, std::move(path)) {}
  ~MappedRecordFile() override { Unmap(); }

  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  void Flush() override;
  void Close() override;

 private:
  // Maps the file so that at least `end` bytes are reachable. Small files are
  // not worth a mapping; a file that cannot be mapped is read and written
  // with system calls from then on.
  bool Map(std::uint64_t end);
  void Unmap();
  // A copy to or from the mapping, inside a touch: a lost page drops the
  // mapping and fails.
  void CopyMapped(std::uint8_t* to, const std::uint8_t* from, std::size_t size, bool writing);

  std::uint8_t* map_ = nullptr;
  std::uint64_t capacity_ = 0;
  bool map_unavailable_ = false;
};

}  // namespace bramble
