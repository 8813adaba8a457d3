/*
 * Lists the files passed over, sorted by path, and puts the reason for each into words. Files with
 * a reason come from the scan, unreadable ones from the counts.
 */
#include "rom_scan/skipped_files.h"

#include <algorithm>

namespace bramble {

std::vector<SkippedFile> SkippedFiles(const RomScan& scan, const ScanCounts& counts) {
  std::vector<SkippedFile> skipped;
  for (std::size_t f = 0; f < scan.size(); ++f) {
    if (scan.Skipped(f) != SkipReason::kNone)
      skipped.push_back({scan.Path(f), scan.Skipped(f), scan.LeftOut(f)});
  }
  for (const std::string& path : counts.unreadable_paths) skipped.push_back({path, SkipReason::kUnreadable});
  // The unreadable paths were appended after the scan's files, so the joined list needs sorting.
  std::sort(skipped.begin(), skipped.end(),
            [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
  return skipped;
}

std::string SkipText(const SkippedFile& file) {
  // An entry's own words win over its reason. With neither, kNone falls through to an empty text.
  if (!file.why.empty()) return file.why;
  switch (file.reason) {
    case SkipReason::kNone:
      break;
    case SkipReason::kUnreadable:
      return "could not be read";
    case SkipReason::kNotAnArchive:
      return "not a zip archive that can be read";
    case SkipReason::kTooLarge:
      return "larger than 64 MB, too large for a ROM";
    case SkipReason::kTooSmall:
      return "smaller than 16 bytes, too small for a ROM";
    case SkipReason::kOverBudget:
      // A count of 1 gives "1 member", 4 gives "4 members".
      return std::to_string(file.left_out) + (file.left_out == 1 ? " member" : " members") +
             " past what one archive may hold";
  }
  return {};
}

}  // namespace bramble
