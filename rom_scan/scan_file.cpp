#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "rom_scan/cache_file.h"
#include "rom_scan/rom_scan.h"

namespace bramble {
namespace {

constexpr std::string_view kScanName = "ROMSCAN";

}  // namespace

std::string EncodeRomScan(const RomScan& scan) {
  CacheWriter writer;
  writer.U32(static_cast<std::uint32_t>(scan.size()));
  for (const RomFile& file : scan) {
    writer.Text(file.path);
    writer.U64(file.size);
    writer.U64(static_cast<std::uint64_t>(file.mtime_ns));
    writer.U8(static_cast<std::uint8_t>(file.skipped));
    writer.U32(file.left_out);
    writer.U32(static_cast<std::uint32_t>(file.images.size()));
    for (const RomImage& image : file.images) {
      writer.Text(image.member);
      writer.Raw(DigestText(image.sha1));
      writer.U32(image.index);
    }
  }
  return SealCache(kScanName, kScanVersion, writer.bytes());
}

std::optional<RomScan> DecodeRomScan(std::string_view bytes) {
  const std::optional<std::string_view> contents = UnsealCache(bytes, kScanName, kScanVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  RomScan scan;
  const std::uint32_t files = reader.U32();
  // Each file takes at least 29 bytes: no count reserves more than the file holds.
  scan.reserve(std::min<std::size_t>(files, reader.left() / 29));
  for (std::uint32_t f = 0; f < files && reader.ok(); ++f) {
    RomFile file;
    file.path = reader.Text();
    if (!IsRomFolderPath(file.path) || (!scan.empty() && !(scan.back().path < file.path)))
      return std::nullopt;
    file.size = reader.U64();
    file.mtime_ns = static_cast<std::int64_t>(reader.U64());
    const std::uint8_t skipped = reader.U8();
    if (skipped > static_cast<std::uint8_t>(SkipReason::kOverBudget)) return std::nullopt;
    file.skipped = static_cast<SkipReason>(skipped);
    file.left_out = reader.U32();
    const std::uint32_t images = reader.U32();
    for (std::uint32_t i = 0; i < images && reader.ok(); ++i) {
      RomImage image;
      image.member = reader.Text();
      const std::string digest = reader.Raw(image.sha1.size());
      if (reader.ok()) std::memcpy(image.sha1.data(), digest.data(), image.sha1.size());
      image.index = reader.U32();
      file.images.push_back(std::move(image));
    }
    scan.push_back(std::move(file));
  }
  if (!reader.done()) return std::nullopt;
  return scan;
}

}  // namespace bramble
