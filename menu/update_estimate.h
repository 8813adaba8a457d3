// What the menu says an update will take before it leaves for one: most of
// it is text written at the PC's pace (the same whatever the source), the
// rest grows with the source's games (the merge's progress and counts) and,
// far less, with their square (the exchange sort's comparisons).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace bramble {

// The seconds an update of a source of `bytes` takes, answered Yes and
// Change all, rounded up to 5 s.
int UpdateSeconds(std::uint64_t bytes, std::size_t record_size);

// The size of the update word's source in update/, or nothing when it is
// not there (or cannot be looked at).
std::optional<std::uint64_t> UpdateSourceSize(FileSystem& files, std::string_view word);

// The question F1 and F2 ask: "Update from MSX.DAT: about 45 s. Start? (Y/N)".
std::string UpdateQuestion(std::string_view word, std::optional<std::uint64_t> source_size);

}  // namespace bramble
