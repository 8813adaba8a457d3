// What the menu remembers of the games played: how often and when each was
// played last, and which ones the user marked as favourites. Kept in
// system/played.bin (sealed as the caches are, written as a new file renamed
// into place); an update resets only the caches of the ROM scan, so this
// stays. A game is known by its SHA1: the key without its trailing blanks,
// in lower case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"

namespace bramble {

// The game's name in the menu's files: its key without trailing blanks, in
// lower case (a ROM's SHA1 in hex, for the games the user has).
std::string GameId(std::string_view key);

struct PlayNote {
  std::uint32_t plays = 0;
  std::int64_t last_played = 0;  // seconds since the epoch; 0 never
  std::uint64_t sequence = 0;    // the plays of all games counted: orders those of one second
  bool favourite = false;
  friend bool operator==(const PlayNote&, const PlayNote&) = default;
};

class PlayMemory {
 public:
  // The memory kept in kPlayMemoryPath; empty when it is missing, damaged or
  // of another format.
  static PlayMemory Read(FileSystem& files);
  // False when the file could not be written (the old one then stands).
  bool Write(FileSystem& files) const;

  // Nothing for a game never played nor marked.
  std::optional<PlayNote> Find(std::string_view id) const;
  void NotePlayed(std::string_view id, std::int64_t now);
  // Marks the game, or takes the mark off; true when it is marked now.
  bool ToggleFavourite(std::string_view id);

  // The games played, the last played first, at most `most` of them.
  std::vector<std::string> Recent(std::size_t most) const;
  std::vector<std::string> Favourites() const;

  std::size_t size() const { return notes_.size(); }

 private:
  std::map<std::string, PlayNote, std::less<>> notes_;
};

// How long ago a moment was, as the details line says it: "just now",
// "5 min ago", "3 h ago", "yesterday", "12 days ago".
std::string AgeText(std::int64_t then, std::int64_t now);

}  // namespace bramble
