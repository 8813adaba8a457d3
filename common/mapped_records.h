// The records of a file, seen where they lie in a shared mapping of it: the
// merge's search looks at every key of the database with no call between,
// and the sort compares titles and exchanges records the same way. Writes
// through a File of the same file (appends, rewrites) show here at once:
// both reach the same pages of the system's cache.
//
// Every touch of the records is made inside Touch, so a page the system
// cannot give (another program cut the file short) fails the touch with
// "Input past end of file" (or "Disk full" for a write), as a read call would,
// instead of raising SIGBUS; see mapped_access.h for what code inside a
// touch may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/mapped_access.h"
#include "common/unique_fd.h"

namespace bramble {

class MappedRecords {
 public:
  // The whole records of the regular file `fd` (named `path` in failures),
  // of `record_size` bytes each, mapped for reading, and for writing too when
  // `writable`. Fails with "Out of memory" where no mapping can be made.
  MappedRecords(UniqueFd fd, bool writable, std::size_t record_size, std::string path);
  MappedRecords(const MappedRecords&) = delete;
  MappedRecords& operator=(const MappedRecords&) = delete;
  ~MappedRecords();

  // The whole records the file held when it was mapped or last reached.
  std::uint64_t count() const { return count_; }
  std::size_t record_size() const { return record_size_; }
  // Whether the records may be written here (the file may be written).
  bool writable() const { return writable_; }

  // The file now holds `count` whole records (written through its File):
  // they are reachable from here on.
  void Reach(std::uint64_t count);

  // Runs `touch()`, inside which Record and WriteRecord may be used, and
  // returns what it returns (never void).
  template <typename Toucher>
  auto Touch(Toucher&& touch) const -> decltype(touch()) {
    return TouchMapped(map_, static_cast<std::size_t>(capacity_), touch);
  }

  // Record n (from 1 to count()), where it lies; inside a Touch only.
  const std::uint8_t* Record(std::uint64_t n) const { return map_ + (n - 1) * record_size_; }
  // Writes record n (from 1 to count()) in place; inside a Touch only, on a
  // writable mapping.
  void WriteRecord(std::uint64_t n, const std::uint8_t* record) const {
    WriteMapped(map_ + (n - 1) * record_size_, record, record_size_);
  }
  // Writes `record` over the record that lies at `at` (an address Record()
  // gave); inside a Touch only, on a writable mapping. For a loop that holds
  // the record's address already: WriteRecord works the address out from
  // this object's fields, read anew after every write to the mapping, a
  // chain of loads the processor waits for before the loads that follow
  // (the sort of 6,275 random titles, which exchanges at about every second
  // comparison, took 54 ms of processor time with WriteRecord, 40 with
  // this). The size is in the record's type: the copy is a few moves in
  // line, not a call.
  template <std::size_t Size>
  requires(Size != std::dynamic_extent) void WriteRecordAt(const std::uint8_t* at,
                                                           std::span<const std::uint8_t, Size> record) const {
    // The mapping is writable: only Record() hands its bytes out as const.
    WriteMapped(const_cast<std::uint8_t*>(at), record.data(), Size);
  }

 private:
  void Map(std::uint64_t bytes);

  UniqueFd fd_;
  bool writable_;
  std::size_t record_size_;
  std::string path_;
  std::uint8_t* map_ = nullptr;
  std::uint64_t capacity_ = 0;  // bytes mapped, at least the records'
  std::uint64_t count_ = 0;
};

}  // namespace bramble
