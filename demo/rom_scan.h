// The user's ROM files: every .rom, .ri, .mx1, .mx2 and .col under roms/
// (sub-folders included), and each of those inside a .zip there, known by the
// SHA1 of its contents. A scan hashes only the files whose size or
// modification time differ from what an earlier scan found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/sha1.h"

namespace bramble {

inline const std::string kRomFolder = "roms";

// One ROM image: a whole file, or one member of a zip archive.
struct RomImage {
  std::string member;  // the name inside the archive; empty for a plain file
  Sha1Digest sha1{};
  friend bool operator==(const RomImage&, const RomImage&) = default;
};

// A file found under the folder, with what it holds. A zip that cannot be
// read as one holds nothing, and so does a file too large to be a ROM; both
// are kept, so that they are not read again until they change.
struct RomFile {
  std::string path;  // as found: "roms/sub/name.rom"
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::vector<RomImage> images;
  friend bool operator==(const RomFile&, const RomFile&) = default;
};

// Files in byte order of their paths.
using RomScan = std::vector<RomFile>;

struct ScanCounts {
  std::size_t hashed = 0;      // files read this time
  std::size_t reused = 0;      // files taken from the earlier scan
  std::size_t unreadable = 0;  // files that could not be read (left out, tried again next time)
};

// ".rom", ".ri", ".mx1", ".mx2", ".col" at the end of a name, case ignored.
bool IsRomName(std::string_view name);
bool IsZipName(std::string_view name);
// A ColecoVision cartridge: ".col", case ignored.
bool IsColecoName(std::string_view name);
// What follows the last "/" of a path, or the whole of it.
std::string_view BaseName(std::string_view path);

// A path a cache may name: relative, under roms/, with no ".." among its
// parts, and not starting with "-" (so that no program can take it for an
// option). The caches are only files: one forged with a valid seal must not
// make the menu hand anything else to the emulator.
bool IsRomFolderPath(std::string_view path);

// Walks `folder` (a missing folder holds nothing); never throws for what it
// finds there.
RomScan ScanRoms(const std::string& folder, const RomScan& earlier, ScanCounts* counts = nullptr);

// The scan as system/roms.bin and system/roms.old hold it, and back.
std::string EncodeRomScan(const RomScan& scan);
std::optional<RomScan> DecodeRomScan(std::string_view bytes);

}  // namespace bramble
