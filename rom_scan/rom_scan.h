// The user's ROM files: every .rom, .ri, .mx1, .mx2 and .col under roms/,
// the disk images (.dsk, .di1, .di2) and the tapes (.cas, .wav)
// (sub-folders included), and each of those inside a .zip there, known by the
// SHA1 of its contents. A scan hashes only the files whose size or
// modification time differ from what an earlier scan found, on worker
// threads, and reads only regular files, never the kernel's own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "common/front_end_names.h"
#include "rom_scan/scan_list.h"
#include "rom_scan/sha1.h"

namespace bramble {

// The endings of a ROM file's name, case ignored.
// A disk list (.m3u) is looked for with them: it names the disks of one game.
inline constexpr std::array<std::string_view, 11> kRomExtensions = {
    ".rom", ".ri", ".mx1", ".mx2", ".col", ".dsk", ".di1", ".di2", ".cas", ".wav", ".m3u"};

// The layout of system/roms.bin; a new layout takes a new number.
inline constexpr std::uint32_t kScanLayout = 2;

// The smallest ROM: a cartridge's header alone is 16 bytes, so a file or a
// member smaller than that (an empty one among them) is no game. A disk
// list needs only a line: one byte.
inline constexpr std::uint64_t kSmallestRom = 16;
inline constexpr std::uint64_t kSmallestDiskList = 1;

// The version a scan file is sealed with: its layout and the endings it
// looked for, so that a scan made with other endings is never taken for one
// of today's (it would lack the files of a new ending for good).
constexpr std::uint32_t ScanVersionFor(std::uint32_t layout, std::span<const std::string_view> extensions) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  const auto add = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 16777619u; };
  for (int shift = 0; shift < 32; shift += 8) add(static_cast<std::uint8_t>(layout >> shift));
  for (const std::string_view extension : extensions) {
    for (const char c : extension) add(static_cast<std::uint8_t>(c));
    add(0);
  }
  return hash;
}
inline constexpr std::uint32_t kScanVersion = ScanVersionFor(kScanLayout, kRomExtensions);

struct ScanCounts {
  std::size_t hashed = 0;      // files read this time
  std::size_t reused = 0;      // files taken from the earlier scan
  std::size_t unreadable = 0;  // files that could not be read (left out, tried again next time)
  std::size_t left_out = 0;    // zip members past their archive's budget
  std::vector<std::string> unreadable_paths;  // the files of `unreadable`, in path order
  // Stopped by the watcher: files not yet read are not in the scan, and a
  // scan stopped before the folders were looked through is the earlier one.
  bool stopped = false;
};

// How far a scan has come, for whoever shows it.
struct ScanProgress {
  double seconds = 0;       // since the scan started
  bool walking = true;      // still looking through the folders
  std::size_t found = 0;    // ROM and zip files found so far
  std::size_t to_read = 0;  // of those, the files to read (once the walk is over)
  std::size_t read = 0;     // files read so far
  std::uint64_t bytes = 0;  // bytes hashed so far
  std::string folder;       // the folder looked through or read from last
};

// Told of the scan's progress on the thread that called ScanRoms, about
// twenty times a second; returning false stops the scan.
class ScanWatcher {
 public:
  virtual ~ScanWatcher() = default;
  virtual bool KeepScanning(const ScanProgress& progress) = 0;
};

struct ScanOptions {
  ScanWatcher* watcher = nullptr;
  // Worker threads that read the files; 0 for one per core, at most 16.
  unsigned threads = 0;
  // What one archive may cost: the bytes inflated and the ROM members taken.
  // A hostile archive (thousands of entries at one large member) is cut off
  // here; the members past it are left out and counted.
  std::uint64_t zip_bytes = 256u << 20;
  std::size_t zip_members = 4096;
};

bool IsRomName(std::string_view name);
// The least a file or member of this name must hold to be kept:
// kSmallestDiskList for a disk list, else kSmallestRom.
std::uint64_t SmallestOf(std::string_view name);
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

// Walks `folder` (a missing folder holds nothing), taking from `earlier` what
// still holds; never throws for what it finds there, only what the watcher
// throws. The result is the same whatever the number of threads.
RomScan ScanRoms(FileSystem& files, const std::string& folder, RomScan earlier, ScanCounts* counts = nullptr,
                 const ScanOptions& options = {});
// The same with the earlier scan asked for only when it is needed (after the
// walk, or not at all when the folder cannot be opened), so that it can be
// made meanwhile.
RomScan ScanRomsAskingEarlier(FileSystem& files, const std::string& folder,
                              const std::function<RomScan()>& earlier, ScanCounts* counts = nullptr,
                              const ScanOptions& options = {});

// The scan as system/roms.bin and system/roms.old hold it, and back. A file
// whose paths are out of order or outside roms/ is refused.
std::string EncodeRomScan(const RomScan& scan);
std::optional<RomScan> DecodeRomScan(std::string_view bytes);

}  // namespace bramble
