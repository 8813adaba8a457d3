#include "rom_scan/rom_digests.h"

namespace bramble::rom_digests {

Outcome HashPlainFile(File& file, Digester& digest, std::uint64_t smallest) {
  Outcome outcome;
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t got = file.ReadSomeAt(total, digest.buffer());
    if (got == 0) break;
    total += got;
    if (total > kLargestRom) {  // too large to be a ROM: holds nothing
      digest.Finish();
      outcome.state = Outcome::Read;
      outcome.skipped = SkipReason::kTooLarge;
      return outcome;
    }
    if (!digest.Add(got)) return outcome;
  }
  const Sha1Digest sha1 = digest.Finish();
  outcome.state = Outcome::Read;
  if (total < smallest) {  // no cartridge: not even a header
    outcome.skipped = SkipReason::kTooSmall;
    return outcome;
  }
  outcome.whole = true;
  outcome.sha1 = sha1;
  return outcome;
}

}  // namespace bramble::rom_digests
