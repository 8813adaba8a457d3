#include "common/mapped_record_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "common/mapped_access.h"

namespace bramble {
namespace {

constexpr std::uint64_t kMinimumMapping = 1u << 20;
// Smaller files are read and written with calls.
constexpr std::uint64_t kSmallestMapped = 4096;

}  // namespace

std::size_t MappedRecordFile::ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t count = ReadableCount(offset, out);
  if (count == 0) return 0;
  if (Map(size_)) {
    CopyMapped(out.data(), map_ + offset, count, false);
    return count;
  }
  return ReadByCalls(offset, out, count);
}

void MappedRecordFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (WriteStarts(offset, data)) return;
  // Inside the file: a write of less than a page (a record) is a copy into
  // the mapping, where the file is mapped for writing. A longer one (a
  // sorted database written back whole) is one call: copied into the
  // mapping, it would take a fault for each page it reaches, and each such
  // fault costs more than the call's copy of the page.
  if (writable_ && data.size() < PageSize() && Map(offset + data.size()))
    return CopyMapped(map_ + offset, data.data(), data.size(), true);
  Put(offset, data);
}

void MappedRecordFile::CopyMapped(std::uint8_t* to, const std::uint8_t* from, std::size_t size,
                                  bool writing) {
  try {
    TouchMapped(map_, static_cast<std::size_t>(capacity_), [&] {
      if (writing) {
        WriteMapped(to, from, size);
      } else {
        std::memcpy(to, from, size);
      }
      return true;
    });
  } catch (const Failure&) {
    // The length stays as this file knows it: a write there meets the cut
    // again and fails, where asking anew would let it grow the file over a
    // hole.
    Unmap();
    throw;
  }
}

void MappedRecordFile::Flush() {
  if (!open() || !writable_) return;
  GiveBackReservation();
  // One fsync, no msync: the system writes back every changed page of the
  // file, those changed through a shared mapping of it (this file's own,
  // or MappedRecords') as well as those written by calls, and reports a
  // page it could not write. An msync before it would write the mapping's
  // pages and wait for them, leaving the fsync the same work minus them.
  Sync();
}

void MappedRecordFile::Close() {
  if (!open()) return;
  Unmap();
  GiveBackReservation();
  CloseDescriptor();
}

bool MappedRecordFile::Map(std::uint64_t end) {
  if (map_ != nullptr && end <= capacity_) return true;
  if (map_unavailable_ || end < kSmallestMapped) return false;
  std::uint64_t capacity = std::max<std::uint64_t>(kMinimumMapping, end * 2);
  capacity = (capacity + PageSize() - 1) / PageSize() * PageSize();
  const int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
  void* area;
  if (map_ != nullptr) {
    area = ::mremap(map_, capacity_, capacity, MREMAP_MAYMOVE);
  } else {
    area = ::mmap(nullptr, capacity, protection, MAP_SHARED, fd_.get(), 0);
  }
  if (area == MAP_FAILED) {
    Unmap();
    map_unavailable_ = true;
    return false;
  }
  map_ = static_cast<std::uint8_t*>(area);
  capacity_ = capacity;
  return true;
}

void MappedRecordFile::Unmap() {
  if (map_ != nullptr) ::munmap(map_, capacity_);
  map_ = nullptr;
  capacity_ = 0;
}

}  // namespace bramble
