// A record file of the real file system, opened for reading, or for reading
// and writing: mapped into memory once it is over 4 KB, so that a record
// read costs a memory copy (a view not even that) and not a system call,
// while every write lands in the system's page cache at once. A mapped page
// the system cannot give (the file cut short by another program, a hole a
// full disk cannot fill) fails the read or view with "Input past end of
// file" and the write with "Disk full" (see mapped_areas.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/mapped_areas.h"
#include "common/posix_descriptor.h"

namespace bramble {

class MappedRecordFile final : public DescriptorFile, private MappedAreaOwner {
 public:
  MappedRecordFile(UniqueFd fd, bool writable, std::string path)
      : DescriptorFile(std::move(fd), writable, std::move(path)) {}
  ~MappedRecordFile() override { Unmap(); }

  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void Flush() override;
  void Close() override;

  // After a lost page: the mapping goes, and with it the page of zeros. The
  // length stays as this file knows it: a write there meets the cut again
  // and fails, where asking anew would let it grow the file over a hole.
  void DropMapping() override { Unmap(); }

 protected:
  void WriteOutsideWindow(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  std::span<const std::uint8_t> ViewOutsideWindow(std::uint64_t offset,
                                                  std::span<std::uint8_t> buffer) override;
  // The view window is the mapped part of the file, never past its end.
  void LengthChanged() override;

 private:
  // Maps the file so that at least `end` bytes are reachable. Small files are
  // not worth a mapping; a file that cannot be mapped, or one more than the
  // areas the fault handler knows, is read and written with system calls from
  // then on, and holds no area.
  bool Map(std::uint64_t end);
  void Unmap();

  std::uint8_t* map_ = nullptr;
  std::uint64_t capacity_ = 0;
  bool map_unavailable_ = false;
  MappedArea area_;  // this file's slot in the fault handler's table while it is mapped
};

}  // namespace bramble
