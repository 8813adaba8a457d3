// The sealed form of the menu's own files under system/: a name of eight
// bytes, a format version, the length of the contents, the contents and the
// SHA1 of all that. A file that is short, long, of another name or version, or
// whose digest does not match is refused as a whole, so a damaged, truncated
// or older file is never half read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_system.h"

namespace bramble {

std::string SealCache(std::string_view name, std::uint32_t version, std::string_view contents);

class CacheWriter;
// The same for contents too large to copy: written into the writer that
// SealedCacheWriter gives (room for `contents_size` reserved, the header's
// place held), then sealed where they lie.
CacheWriter SealedCacheWriter(std::size_t contents_size);
std::string SealCache(std::string_view name, std::uint32_t version, CacheWriter&& writer);

// The contents, where they lie in `bytes` (no copy), or nothing when the
// bytes are not a sealed file of this name and version.
std::optional<std::string_view> UnsealCache(std::string_view bytes, std::string_view name,
                                            std::uint32_t version);

// The digest that ends bytes SealCache made: it stands for the whole of them,
// since it is the digest of all the bytes before it.
std::string_view CacheSeal(std::string_view sealed);

// The whole file, or nothing when it is missing or cannot be read. Files of
// the menu's own are never so large that this matters; anything past `limit`
// bytes is refused.
std::optional<std::string> ReadWholeFile(FileSystem& files, const std::string& path,
                                         std::uint64_t limit = 64u << 20);

// Replaces the file with a new one put in its place (a link there replaced,
// not followed); false when that failed (the old contents then stand).
bool WriteWholeFile(FileSystem& files, const std::string& path, std::string_view bytes);

// Little-endian fields one after another, and the reader that takes them
// apart again, failing (for good) at the first field that does not fit.
class CacheWriter {
 public:
  void Reserve(std::size_t size) { bytes_.reserve(size); }
  void U8(std::uint8_t value) { bytes_ += static_cast<char>(value); }
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  void Text(std::string_view text);  // length (U32), then the bytes
  void Raw(std::string_view bytes) { bytes_ += bytes; }
  const std::string& bytes() const { return bytes_; }
  std::string Take() && { return std::move(bytes_); }

 private:
  std::string bytes_;
};

class CacheReader {
 public:
  explicit CacheReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t U8();
  std::uint32_t U32();
  std::uint64_t U64();
  std::string Text();
  std::string Raw(std::size_t size);
  // The same where they lie: empty once anything failed.
  std::string_view TextView();
  std::string_view RawView(std::size_t size);
  // All fields read so far were there.
  bool ok() const { return ok_; }
  // Every byte read, and nothing failed.
  bool done() const { return ok_ && at_ == bytes_.size(); }
  std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }

 private:
  bool Take(std::size_t size);
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace bramble
