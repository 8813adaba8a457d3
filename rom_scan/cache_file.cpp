/*
 * Wraps contents in a header and a trailing SHA1, and checks and removes both again. CacheWriter
 * appends fields to a string and CacheReader takes them back in the same order, so both sides must
 * agree on the sequence. To seal without a second copy, SealedCacheWriter leaves room for the
 * header, the caller appends the contents, and SealCache fills in the header before it computes
 * the digest. The file helpers at the end turn a Failure into an empty result or false.
 */
#include "rom_scan/cache_file.h"

#include <cstring>

#include "common/failure.h"
#include "rom_scan/sha1.h"

namespace bramble {
namespace {

constexpr std::size_t kNameSize = 8;
constexpr std::size_t kHeaderSize = kNameSize + 4 + 8;
constexpr std::size_t kDigestSize = 20;

// Pads with blanks or cuts to eight bytes, so names that differ only after the eighth byte count
// as the same.
std::string FixedName(std::string_view name) {
  std::string fixed(name.substr(0, kNameSize));
  fixed.resize(kNameSize, ' ');
  return fixed;
}

}  // namespace

void CacheWriter::U32(std::uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void CacheWriter::U64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void CacheWriter::Text(std::string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  bytes_ += text;
}

bool CacheReader::Take(std::size_t size) {
  // at_ never passes the end, so the subtraction cannot wrap, while at_ + size could for a huge
  // size read from a damaged file. Once ok_ is false even a request for 0 bytes fails.
  if (!ok_ || bytes_.size() - at_ < size) {
    ok_ = false;
    return false;
  }
  return true;
}

std::uint8_t CacheReader::U8() {
  if (!Take(1)) return 0;
  return static_cast<std::uint8_t>(bytes_[at_++]);
}

std::uint32_t CacheReader::U32() {
  if (!Take(4)) return 0;
  std::uint32_t value = 0;
  // The cast to an unsigned byte comes before the widening: a negative char would otherwise set
  // all the higher bits.
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes_[at_++])} << (8 * i);
  return value;
}

std::uint64_t CacheReader::U64() {
  if (!Take(8)) return 0;
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[at_++])} << (8 * i);
  return value;
}

std::string CacheReader::Text() {
  // If the length itself is missing, U32 gives 0 and RawView still returns nothing, since the
  // reader has already failed.
  const std::uint32_t size = U32();
  return Raw(size);
}

std::string CacheReader::Raw(std::size_t size) { return std::string(RawView(size)); }

std::string_view CacheReader::TextView() {
  const std::uint32_t size = U32();
  return RawView(size);
}

std::string_view CacheReader::RawView(std::size_t size) {
  if (!Take(size)) return {};
  const std::string_view text = bytes_.substr(at_, size);
  at_ += size;
  return text;
}

CacheWriter SealedCacheWriter(std::size_t contents_size) {
  CacheWriter writer;
  writer.Reserve(kHeaderSize + contents_size + kDigestSize);
  writer.Raw(std::string(kHeaderSize, '\0'));
  return writer;
}

// The writer must come from SealedCacheWriter: its first 20 bytes are overwritten by the header,
// and only what follows them counts as contents.
std::string SealCache(std::string_view name, std::uint32_t version, CacheWriter&& writer) {
  std::string bytes = std::move(writer).Take();
  CacheWriter header;
  header.Raw(FixedName(name));
  header.U32(version);
  header.U64(bytes.size() - kHeaderSize);
  bytes.replace(0, kHeaderSize, header.bytes());
  // Taken after the header is in place, so that name, version and length are covered too.
  const Sha1Digest digest = Sha1::Of(std::string_view(bytes));
  bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return bytes;
}

std::string SealCache(std::string_view name, std::uint32_t version, std::string_view contents) {
  CacheWriter writer = SealedCacheWriter(contents.size());
  writer.Raw(contents);
  return SealCache(name, version, std::move(writer));
}

std::optional<std::string_view> UnsealCache(std::string_view bytes, std::string_view name,
                                            std::uint32_t version) {
  // Keeps the subtraction below from wrapping. The digest is then checked before any field is
  // believed.
  if (bytes.size() < kHeaderSize + kDigestSize) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - kDigestSize);
  const Sha1Digest digest = Sha1::Of(body);
  if (std::memcmp(digest.data(), bytes.data() + body.size(), kDigestSize) != 0) return std::nullopt;
  CacheReader reader(body);
  if (reader.Raw(kNameSize) != FixedName(name) || reader.U32() != version) return std::nullopt;
  const std::uint64_t size = reader.U64();
  // The reader now stands behind the header, so what is left must be exactly the stated length.
  if (!reader.ok() || size != reader.left()) return std::nullopt;
  return body.substr(kHeaderSize);
}

// Needs at least 20 bytes, or substr throws. The view is good only as long as the sealed bytes
// are.
std::string_view CacheSeal(std::string_view sealed) { return sealed.substr(sealed.size() - kDigestSize); }

std::optional<std::string> ReadWholeFile(FileSystem& files, const std::string& path, std::uint64_t limit) {
  try {
    auto file = files.Open(path, OpenMode::Read);
    const std::uint64_t length = file->Length();
    // Tested before the allocation, so an oversized file costs no memory.
    if (length > limit) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    file->ReadAt(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    file->Close();
    return bytes;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool WriteWholeFile(FileSystem& files, const std::string& path, std::string_view bytes) {
  try {
    auto file = files.Open(path, OpenMode::Renew);
    file->WriteAt(0, TextBytes(bytes));
    file->Close();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace bramble
