// The machine state msx.bat saved when a game ended, under system/states/
// and named by the game (its SHA1): SHA1.oms, its picture SHA1.png, and
// SHA1.bad when openMSX could not load the last state it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "menu/play_memory.h"

namespace bramble {

// Only a SHA1 in lower-case hex names a state: nothing read from a file can
// make a path of it.
bool IsStateId(std::string_view id);
// The state's files, relative to the front-end directory; empty for an id
// that names no state.
std::string StatePath(std::string_view id);    // the .oms file
std::string PicturePath(std::string_view id);  // the .png file

struct SavedState {
  enum class Kind { kNone, kSaved, kUnloadable };
  Kind kind = Kind::kNone;
  std::int64_t saved_at = 0;  // seconds since the epoch, of the .oms file
};

// A state that could not be loaded counts until a newer one is saved.
SavedState FindSavedState(std::string_view id);

// What the menu says when it comes back after openMSX refused the state the
// last game was to go on from (system/game.key's game, its SHA1.bad written
// since); nothing otherwise.
std::optional<std::string> RefusedStateNotice(FileSystem& files);

// What the details line says of a game beyond the database: marked, played
// how often and when last, and its saved state; empty for a game with none.
std::string RememberedText(const std::optional<PlayNote>& note, const SavedState& state, std::int64_t now);

}  // namespace bramble
