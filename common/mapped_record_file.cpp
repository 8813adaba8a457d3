#include "common/mapped_record_file.h"

#include <sys/mman.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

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
    std::memcpy(out.data(), map_ + offset, count);
    LookForLostPages();
    return count;
  }
  return ReadByCalls(offset, out, count);
}

void MappedRecordFile::Flush() {
  LookForLostPages();
  if (!open() || !writable_) return;
  GiveBackReservation();
  if (map_ != nullptr && size_ > 0) {
    const std::uint64_t mapped =
        std::min<std::uint64_t>(capacity_, (size_ + PageSize() - 1) / PageSize() * PageSize());
    if (::msync(map_, mapped, MS_SYNC) != 0) FailOnFile(errno, FileOperation::Flush, path_);
  }
  Sync();
}

void MappedRecordFile::Close() {
  if (!open()) return;
  LookForLostPages();
  Unmap();
  GiveBackReservation();
  CloseDescriptor();
}

void MappedRecordFile::WriteOutsideWindow(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (WriteStarts(offset, data)) return;
  if (Map(offset + data.size())) return WriteInPlace(map_ + offset, data);
  Put(offset, data);
}

std::span<const std::uint8_t> MappedRecordFile::ViewOutsideWindow(std::uint64_t offset,
                                                                  std::span<std::uint8_t> buffer) {
  LookForLostPages();
  KnowSize();
  if (offset <= size_ && buffer.size() <= size_ - offset && Map(size_)) return {map_ + offset, buffer.size()};
  ReadAt(offset, buffer);
  return buffer;
}

void MappedRecordFile::LengthChanged() {
  if (map_ == nullptr) return SetWindow({}, false);
  SetWindow({map_, static_cast<std::size_t>(std::min(size_, capacity_))}, writable_);
}

bool MappedRecordFile::Map(std::uint64_t end) {
  if (map_ != nullptr && end <= capacity_) return true;
  if (map_unavailable_ || end < kSmallestMapped) return false;
  if (!area_.Take(*this)) {
    map_unavailable_ = true;
    return false;
  }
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
    Unmap();  // the area goes back too
    map_unavailable_ = true;
    return false;
  }
  map_ = static_cast<std::uint8_t*>(area);
  capacity_ = capacity;
  area_.Cover(map_, static_cast<std::size_t>(capacity_));
  LengthChanged();
  return true;
}

void MappedRecordFile::Unmap() {
  area_.Release();
  if (map_ != nullptr) ::munmap(map_, capacity_);
  map_ = nullptr;
  capacity_ = 0;
  LengthChanged();
}

}  // namespace bramble
