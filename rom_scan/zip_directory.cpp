#include "rom_scan/zip_directory.h"

#include <algorithm>
#include <cstddef>

namespace bramble {
namespace {

// The records of a zip archive's central directory that are read here,
// with the offsets of their fields (APPNOTE.TXT, sections 4.3.12 to 4.3.16).
// A field that holds all ones (kEscape16, kEscape32) is in the zip64
// records instead.
constexpr std::uint16_t kEscape16 = 0xFFFF;
constexpr std::uint32_t kEscape32 = 0xFFFFFFFF;

// End of central directory record, with a comment of up to 65535 bytes after it.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kLongestComment = 65535;
constexpr std::size_t kEndEntries = 10;        // 2 bytes: entries in all
constexpr std::size_t kEndDirectorySize = 12;  // 4 bytes
constexpr std::size_t kEndDirectoryAt = 16;    // 4 bytes: where the directory starts

// Zip64 end of central directory locator, just before the end record.
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint64_t kLocatorSize = 20;
constexpr std::size_t kLocatorLargeEndAt = 8;  // 8 bytes: where the zip64 end record is

// Zip64 end of central directory record.
constexpr std::uint32_t kLargeEndSignature = 0x06064b50;
constexpr std::uint64_t kLargeEndSize = 56;
constexpr std::size_t kLargeEndEntries = 32;        // 8 bytes
constexpr std::size_t kLargeEndDirectorySize = 40;  // 8 bytes
constexpr std::size_t kLargeEndDirectoryAt = 48;    // 8 bytes

// Central directory file header, followed by its name, extra field and comment.
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kEntryCompressedSize32 = 20;  // 4 bytes
constexpr std::size_t kEntrySize32 = 24;            // 4 bytes: the uncompressed size
constexpr std::size_t kEntryNameLength = 28;        // 2 bytes
constexpr std::size_t kEntryExtraLength = 30;       // 2 bytes
constexpr std::size_t kEntryCommentLength = 32;     // 2 bytes
constexpr std::size_t kEntryLocalHeaderAt = 42;     // 4 bytes

// An extra field: its id (2 bytes) and size (2 bytes), then its data. The
// zip64 one holds, in order, the 8-byte forms of the uncompressed size, the
// compressed size and the local header's place, each only where the
// entry's own field is all ones.
constexpr std::size_t kExtraHeaderSize = 4;
constexpr std::uint64_t kZip64ExtraId = 1;

// No collection of ROMs has a directory this large.
constexpr std::uint64_t kLargestDirectory = 64u << 20;

std::uint64_t Little(const std::uint8_t* bytes, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

std::vector<std::uint64_t> LocalHeaders(File& file, std::uint64_t length) {
  const std::uint64_t tail_size = std::min(length, kEndSize + kLongestComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  file.ReadAt(length - tail_size, tail);
  std::size_t end = tail.size();
  for (;;) {
    if (end < kEndSize) return {};
    end -= 1;
    if (end + kEndSize <= tail.size() && Little(&tail[end], 4) == kEndSignature) break;
  }
  const std::uint8_t* record = &tail[end];
  std::uint64_t entries = Little(record + kEndEntries, 2);
  std::uint64_t directory_size = Little(record + kEndDirectorySize, 4);
  std::uint64_t directory_at = Little(record + kEndDirectoryAt, 4);
  if (entries == kEscape16 || directory_size == kEscape32 || directory_at == kEscape32) {
    // Zip64: the locator just before the end record points at the larger one.
    const std::uint64_t end_at = length - tail_size + end;
    if (end_at < kLocatorSize) return {};
    std::uint8_t locator[kLocatorSize];
    file.ReadAt(end_at - kLocatorSize, locator);
    if (Little(locator, 4) != kLocatorSignature) return {};
    const std::uint64_t large_at = Little(locator + kLocatorLargeEndAt, 8);
    if (large_at > length || length - large_at < kLargeEndSize) return {};
    std::uint8_t large[kLargeEndSize];
    file.ReadAt(large_at, large);
    if (Little(large, 4) != kLargeEndSignature) return {};
    entries = Little(large + kLargeEndEntries, 8);
    directory_size = Little(large + kLargeEndDirectorySize, 8);
    directory_at = Little(large + kLargeEndDirectoryAt, 8);
  }
  if (directory_size > kLargestDirectory || directory_at > length || directory_size > length - directory_at) {
    return {};
  }
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
  file.ReadAt(directory_at, directory);
  std::vector<std::uint64_t> offsets;
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < entries; ++n) {
    if (directory.size() - at < kEntrySize || Little(&directory[at], 4) != kEntrySignature) return {};
    const std::uint8_t* entry = &directory[at];
    const std::size_t name = Little(entry + kEntryNameLength, 2),
                      extra = Little(entry + kEntryExtraLength, 2),
                      comment = Little(entry + kEntryCommentLength, 2);
    if (directory.size() - at - kEntrySize < name + extra + comment) return {};
    std::uint64_t offset = Little(entry + kEntryLocalHeaderAt, 4);
    if (offset == kEscape32) {
      // In the zip64 field, after the sizes that the entry marks as there.
      std::size_t field = at + kEntrySize + name;
      const std::size_t fields_end = field + extra;
      bool found = false;
      while (fields_end - field >= kExtraHeaderSize && !found) {
        const std::uint64_t id = Little(&directory[field], 2), size = Little(&directory[field + 2], 2);
        if (fields_end - field - kExtraHeaderSize < size) return {};
        if (id == kZip64ExtraId) {
          std::size_t skip = 0;
          if (Little(entry + kEntrySize32, 4) == kEscape32) skip += 8;
          if (Little(entry + kEntryCompressedSize32, 4) == kEscape32) skip += 8;
          if (size < skip + 8) return {};
          offset = Little(&directory[field + kExtraHeaderSize + skip], 8);
          found = true;
        }
        field += kExtraHeaderSize + size;
      }
      if (!found) return {};
    }
    offsets.push_back(offset);
    at += kEntrySize + name + extra + comment;
  }
  return offsets;
}

}  // namespace bramble
