/*
 * Maps the whole records of an open file into shared memory and widens that mapping as the file
 * grows. The constructor takes the count from the file's length. Reach then raises the count, and
 * calls Map only when the records no longer fit the mapped bytes.
 */
#include "common/mapped_records.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/failure.h"
#include "common/posix_descriptor.h"

namespace bramble {

MappedRecords::MappedRecords(UniqueFd fd, bool writable, std::size_t record_size, std::string path)
    : fd_(std::move(fd)), writable_(writable), record_size_(record_size), path_(std::move(path)) {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) FailOnFile(errno, FileOperation::Length, path_);
  // The division drops an unfinished record at the end: 1,050 bytes of 100-byte records count as
  // 10.
  Reach(static_cast<std::uint64_t>(info.st_size) / record_size_);
}

MappedRecords::~MappedRecords() {
  if (map_ != nullptr) ::munmap(map_, capacity_);
}

void MappedRecords::Reach(std::uint64_t count) {
  count_ = count;
  const std::uint64_t bytes = count * record_size_;
  if (map_ != nullptr && bytes <= capacity_) return;
  Map(bytes);
}

// Growing may move the mapping, so addresses Record gave earlier must not be used afterwards. With
// 4,096-byte pages, 600,000 bytes double to 1,200,000 and round up to 1,200,128.
void MappedRecords::Map(std::uint64_t bytes) {
  // Room to grow into: pages past the end of the file are never touched
  // (only whole records inside it are), so mapping them costs nothing.
  const std::uint64_t page = PageSize();
  const std::uint64_t capacity = (std::max<std::uint64_t>(bytes * 2, 1u << 20) + page - 1) / page * page;
  const int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
  void* area = map_ != nullptr ? ::mremap(map_, capacity_, capacity, MREMAP_MAYMOVE)
                               : ::mmap(nullptr, capacity, protection, MAP_SHARED, fd_.get(), 0);
  if (area == MAP_FAILED) Fail(ErrorText::OutOfMemory);
  map_ = static_cast<std::uint8_t*>(area);
  capacity_ = capacity;
}

}  // namespace bramble
