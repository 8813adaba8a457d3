/*
 * Keeps a note per game id of how often and when it was played and whether it is a favourite, and
 * carries those notes between runs in one sealed file. Read rebuilds the notes, NotePlayed and
 * ToggleFavourite change them in memory, and Write must be called for a change to last. Lookups
 * use the id exactly as given, so callers should pass every key through GameId first.
 */
#include "menu/play_memory.h"

#include <algorithm>

#include "common/front_end_names.h"
#include "rom_scan/cache_file.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::string_view kMemoryName = "MENUPLAY";
constexpr std::uint32_t kMemoryVersion = 1;
// A file of more games than any database holds is not the menu's.
constexpr std::size_t kMostGames = 1u << 20;
constexpr std::size_t kMostBytes = 64u << 20;

}  // namespace

std::string GameId(std::string_view key) {
  std::string id = TrimTrailingBlanks(key);
  // Only ASCII capitals change, whatever the locale: "ABC1  " becomes "abc1".
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return id;
}

// A file that is absent, fails to unseal or claims too many games yields an empty memory, not an
// error.
PlayMemory PlayMemory::Read(FileSystem& files) {
  PlayMemory memory;
  const std::optional<std::string> bytes = ReadWholeFile(files, kPlayMemoryPath, kMostBytes);
  if (!bytes) return memory;
  const std::optional<std::string_view> contents = UnsealCache(*bytes, kMemoryName, kMemoryVersion);
  if (!contents) return memory;
  CacheReader reader(*contents);
  const std::uint32_t count = reader.U32();
  if (!reader.ok() || count > kMostGames) return memory;
  for (std::uint32_t n = 0; n < count && reader.ok(); ++n) {
    // The fields must be read in the order and widths Write uses; a change to either needs the
    // other changed and a new kMemoryVersion.
    std::string id = reader.Text();
    PlayNote note;
    note.plays = reader.U32();
    note.last_played = static_cast<std::int64_t>(reader.U64());
    note.sequence = reader.U64();
    note.favourite = reader.U8() != 0;
    memory.notes_[std::move(id)] = note;
  }
  // Unless the reader is done after the counted notes, those already gathered are dropped too.
  if (!reader.done()) return PlayMemory();
  return memory;
}

bool PlayMemory::Write(FileSystem& files) const {
  CacheWriter writer;
  writer.U32(static_cast<std::uint32_t>(notes_.size()));
  for (const auto& [id, note] : notes_) {
    writer.Text(id);
    writer.U32(note.plays);
    writer.U64(static_cast<std::uint64_t>(note.last_played));
    writer.U64(note.sequence);
    writer.U8(note.favourite ? 1 : 0);
  }
  return WriteWholeFile(files, kPlayMemoryPath, SealCache(kMemoryName, kMemoryVersion, writer.bytes()));
}

std::optional<PlayNote> PlayMemory::Find(std::string_view id) const {
  const auto found = notes_.find(id);
  if (found == notes_.end()) return std::nullopt;
  return found->second;
}

void PlayMemory::NotePlayed(std::string_view id, std::int64_t now) {
  // The new play gets one more than the highest sequence held: 3 and 7 give 8, and an empty memory
  // gives 1. Recent therefore doesn't depend on the clock.
  std::uint64_t latest = 0;
  for (const auto& [other, kept] : notes_) latest = std::max(latest, kept.sequence);
  PlayNote& note = notes_[std::string(id)];
  ++note.plays;
  note.last_played = now;
  note.sequence = latest + 1;
}

bool PlayMemory::ToggleFavourite(std::string_view id) {
  PlayNote& note = notes_[std::string(id)];
  note.favourite = !note.favourite;
  // Copied out first, because the erase below destroys the note that the reference points to.
  const bool marked = note.favourite;
  if (!marked && note.plays == 0) notes_.erase(std::string(id));
  return marked;
}

std::vector<std::string> PlayMemory::Recent(std::size_t most) const {
  // The pointers refer to keys inside notes_, which stays unchanged here, so only the ids returned
  // are copied.
  std::vector<std::pair<std::uint64_t, const std::string*>> played;
  for (const auto& [id, note] : notes_) {
    if (note.plays > 0) played.emplace_back(note.sequence, &id);
  }
  // The newest first, by the order of the plays (two may fall in one second).
  std::sort(played.begin(), played.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> ids;
  for (std::size_t n = 0; n < played.size() && n < most; ++n) ids.push_back(*played[n].second);
  return ids;
}

std::vector<std::string> PlayMemory::Favourites() const {
  std::vector<std::string> ids;
  for (const auto& [id, note] : notes_) {
    if (note.favourite) ids.push_back(id);
  }
  return ids;
}

std::string AgeText(std::int64_t then, std::int64_t now) {
  // A time in the future, as after the clock is set back, counts as zero seconds.
  const std::int64_t seconds = std::max<std::int64_t>(0, now - then);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
  if (seconds < 86400) return std::to_string(seconds / 3600) + " h ago";
  // Whole elapsed days, not calendar ones: 172799 seconds is still "yesterday", 172800 is "2 days
  // ago".
  const std::int64_t days = seconds / 86400;
  return days == 1 ? "yesterday" : std::to_string(days) + " days ago";
}

}  // namespace bramble
