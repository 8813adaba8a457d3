/*
 * Turns a RomScan into the bytes of a sealed cache file and back. EncodeRomScan adds up the size
 * first, then writes the file count and, file by file, the fields and images. DecodeRomScan
 * unseals the bytes, has SizesOf walk the contents once to count, and reads them again into arrays
 * reserved to fit. All three must agree on the order and width of the fields. Decoding gives a
 * whole scan or nothing.
 */
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "rom_scan/cache_file.h"
#include "rom_scan/rom_scan.h"

namespace bramble {
namespace {

constexpr std::string_view kScanName = "ROMSCAN";
// The bytes of a file of the scan beside its path, and of an image beside its member's name.
constexpr std::size_t kFileBytes = 4 + 8 + 8 + 1 + 4 + 4;
// Both sums begin with the 4 bytes of a text's length. An image is that, its 20-byte digest and
// its index, 28 in all; a file comes to 29. SizesOf skips by these sums, so a change of layout
// must change them too.
constexpr std::size_t kImageBytes = 4 + 20 + 4;

// What a scan's contents hold, counted in a first pass, so that the scan is
// made in arrays of the right size; nothing when they do not hold together.
struct Sizes {
  std::size_t files = 0, images = 0, names = 0, members = 0;
};
std::optional<Sizes> SizesOf(std::string_view contents) {
  CacheReader reader(contents);
  Sizes sizes;
  sizes.files = reader.U32();
  for (std::size_t f = 0; f < sizes.files && reader.ok(); ++f) {
    sizes.names += reader.TextView().size();
    // The path's length is already read and the image count comes next, so 29 - 8 = 21 bytes are
    // passed over: size, time, reason and left-out count.
    reader.RawView(kFileBytes - 8);
    const std::uint32_t images = reader.U32();
    for (std::uint32_t i = 0; i < images && reader.ok(); ++i) {
      sizes.members += reader.TextView().size();
      reader.RawView(kImageBytes - 4);
      ++sizes.images;
    }
  }
  if (!reader.done()) return std::nullopt;
  return sizes;
}

}  // namespace

std::string EncodeRomScan(const RomScan& scan) {
  std::size_t size = 4;
  for (std::size_t f = 0; f < scan.size(); ++f) {
    // The 1 is the slash between folder and name: "roms/a.rom" counts 29 + 4 + 1 + 5 = 39 bytes.
    size += kFileBytes + scan.Folder(f).size() + 1 + scan.Name(f).size();
    for (std::size_t i = scan.FirstImage(f); i < scan.EndImage(f); ++i)
      size += kImageBytes + scan.Member(i).size();
  }
  CacheWriter writer = SealedCacheWriter(size);
  writer.U32(static_cast<std::uint32_t>(scan.size()));
  std::string path;
  for (std::size_t f = 0; f < scan.size(); ++f) {
    scan.PathInto(f, path);
    writer.Text(path);
    writer.U64(scan.FileSize(f));
    // A time before 1970 is negative and goes out as its two's complement; the cast in
    // DecodeRomScan brings -5 back as -5.
    writer.U64(static_cast<std::uint64_t>(scan.MtimeNs(f)));
    writer.U8(static_cast<std::uint8_t>(scan.Skipped(f)));
    writer.U32(scan.LeftOut(f));
    writer.U32(static_cast<std::uint32_t>(scan.ImageCount(f)));
    for (std::size_t i = scan.FirstImage(f); i < scan.EndImage(f); ++i) {
      writer.Text(scan.Member(i));
      const Sha1Digest& digest = scan.Digest(i);
      writer.Raw(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
      writer.U32(scan.ArchiveIndex(i));
    }
  }
  return SealCache(kScanName, kScanVersion, std::move(writer));
}

std::optional<RomScan> DecodeRomScan(std::string_view bytes) {
  const std::optional<std::string_view> contents = UnsealCache(bytes, kScanName, kScanVersion);
  if (!contents) return std::nullopt;
  const std::optional<Sizes> sizes = SizesOf(*contents);
  if (!sizes) return std::nullopt;
  RomScan scan;
  scan.Reserve(sizes->files, sizes->images, sizes->names, sizes->members);
  CacheReader reader(*contents);
  const std::uint32_t files = reader.U32();
  std::string_view before;
  for (std::uint32_t f = 0; f < files && reader.ok(); ++f) {
    const std::string_view path = reader.TextView();
    // Strictly rising paths rule out duplicates as well as disorder. The first file has nothing
    // before it to be compared with.
    if (!IsRomFolderPath(path) || (f != 0 && !(before < path))) return std::nullopt;
    before = path;
    const std::uint64_t size = reader.U64();
    const auto mtime_ns = static_cast<std::int64_t>(reader.U64());
    const std::uint8_t skipped = reader.U8();
    // Tested as a raw byte, before the cast, against the last enumerator: a reason added after
    // kOverBudget is refused until this bound moves.
    if (skipped > static_cast<std::uint8_t>(SkipReason::kOverBudget)) return std::nullopt;
    const std::uint32_t left_out = reader.U32();
    const std::uint32_t images = reader.U32();
    if (!reader.ok()) return std::nullopt;
    scan.AddFile(path, size, mtime_ns, static_cast<SkipReason>(skipped), left_out);
    for (std::uint32_t i = 0; i < images && reader.ok(); ++i) {
      const std::string_view member = reader.TextView();
      const std::string_view digest = reader.RawView(Sha1Digest{}.size());
      const std::uint32_t index = reader.U32();
      // Checked before the copy, because memcpy takes 20 bytes whatever the length of the view.
      if (!reader.ok()) return std::nullopt;
      Sha1Digest sha1;
      std::memcpy(sha1.data(), digest.data(), sha1.size());
      scan.AddImage(member, sha1, index);
    }
  }
  if (!reader.done()) return std::nullopt;
  scan.Shrink();
  return scan;
}

}  // namespace bramble
