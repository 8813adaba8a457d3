// Reading one file of the scan on a worker: the digest of a plain ROM file,
// or of each ROM member of a zip archive (through libzip).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/file_system.h"
#include "rom_scan/rom_scan.h"
#include "rom_scan/sha1.h"

namespace bramble::rom_digests {

// No MSX ROM comes near this; a larger file is not read through at every change.
constexpr std::uint64_t kLargestRom = 64u << 20;
constexpr std::size_t kReadBlock = 1 << 17;
// More central-directory entries than this and an archive is not opened.
constexpr std::size_t kMostZipEntries = 1 << 16;

// What the workers share with the thread that watches them.
struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bytes{0};
};

// Bytes of a file or member, fed to a digest in blocks; false when the scan
// was stopped on the way.
class Digester {
 public:
  explicit Digester(Shared& shared) : shared_(shared), buffer_(kReadBlock) {}
  std::span<std::uint8_t> buffer() { return buffer_; }
  bool Add(std::size_t count) {
    sha1_.Add({buffer_.data(), count});
    shared_.bytes.fetch_add(count, std::memory_order_relaxed);
    return !shared_.stop.load(std::memory_order_relaxed);
  }
  Sha1Digest Finish() { return sha1_.Finish(); }
  bool stopped() const { return shared_.stop.load(std::memory_order_relaxed); }

 private:
  Shared& shared_;
  Sha1 sha1_;
  std::vector<std::uint8_t> buffer_;
};

// What reading one file gave.
struct Outcome {
  enum State { NotRead, Read, Unreadable } state = NotRead;
  bool whole = false;  // the file itself is a ROM, of digest `sha1`
  Sha1Digest sha1{};
  std::vector<RomImage> images;  // the ROM members of an archive
  std::size_t left_out = 0;
  SkipReason skipped = SkipReason::kNone;
};

// The whole file's digest. Reads stop at the largest ROM, whatever the file
// says its size is, so that nothing reads on for ever.
Outcome HashPlainFile(File& file, Digester& digest, std::uint64_t smallest = kSmallestRom);

// The ROM members of an archive. An archive libzip cannot read holds none;
// a member that fails to inflate or fails its CRC is left out.
Outcome HashZip(File& file, Digester& digest, const ScanOptions& options);

}  // namespace bramble::rom_digests
