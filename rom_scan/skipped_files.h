// The files of roms/ that give no game, or fewer games than they hold, and
// why: for the menu to count and list, so that no file is passed over
// without a word.
#pragma once

#include <string>
#include <vector>

#include "rom_scan/rom_scan.h"

namespace bramble {

struct SkippedFile {
  std::string path;  // as found: "roms/sub/name.zip"
  SkipReason reason = SkipReason::kNone;
  std::uint32_t left_out = 0;  // for kOverBudget: the members past the budget
  // Why, in words of its own, for what the scan cannot tell (a disk list's
  // line); it stands in place of the reason's.
  std::string why{};
  friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

// The files of the scan kept with a reason and those that could not be read
// at all, in path order.
std::vector<SkippedFile> SkippedFiles(const RomScan& scan, const ScanCounts& counts);

// Why, in words that end no sentence: "not a zip archive that can be read".
std::string SkipText(const SkippedFile& file);

}  // namespace bramble
