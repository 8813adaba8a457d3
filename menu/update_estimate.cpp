#include "menu/update_estimate.h"

#include <cmath>
#include <memory>

#include "common/failure.h"
#include "common/front_end_names.h"
#include "update/records/records.h"

namespace bramble {
namespace {

// From the update of 6,275 games that all differ, at the real clock: 21 s to
// the question, 7 s for the first change prompt and about 4 s of closing
// lines and wipe are the same for any source; the merge and its counts, the
// sort's percentages and the rest, 10 s of the 42, grow with the games.
constexpr double kFixedSeconds = 32;
constexpr double kSecondsPerGame = 10.0 / 6275;
// The exchange sort compares every pair once: a few nanoseconds each.
constexpr double kSecondsPerPair = 5e-9;

bool IsCatalogue(std::string_view word) { return word == kCatalogueUpdateWord; }

}  // namespace

int UpdateSeconds(std::uint64_t bytes, std::size_t record_size) {
  const double games = static_cast<double>(bytes / record_size);
  const double seconds = kFixedSeconds + games * kSecondsPerGame + games * games / 2 * kSecondsPerPair;
  return static_cast<int>(std::ceil(seconds / 5) * 5);
}

std::optional<std::uint64_t> UpdateSourceSize(FileSystem& files, std::string_view word) {
  const std::string path = IsCatalogue(word) ? kCataloguePath : kUpdateFilePath;
  const std::size_t slash = path.find('/');
  try {
    const std::unique_ptr<Folder> folder = files.OpenFolder(path.substr(0, slash));
    const std::optional<EntryStatus> status = folder->Status(path.substr(slash + 1));
    if (!status) return std::nullopt;
    return status->size;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

std::string UpdateQuestion(std::string_view word, std::optional<std::uint64_t> source_size) {
  const std::string from = IsCatalogue(word) ? "Update from MSX.DAT" : "Update from UPDATE.DAT";
  if (!source_size) return from + ": the file is not in update/. Start? (Y/N)";
  const int seconds = UpdateSeconds(*source_size, IsCatalogue(word) ? kCatalogueRecordSize : kGameRecordSize);
  return from + ": about " + std::to_string(seconds) + " s. Start? (Y/N)";
}

}  // namespace bramble
