/*
 * Finds the saved state of a game by looking at the files named after its id, and words the result
 * for the menu. Which file counts is decided by modification times alone; no state is opened.
 * Paths with an id in them are built in one helper that refuses ids of the wrong form, and its
 * empty path then simply finds no file.
 */
#include "menu/saved_state.h"

#include <sys/stat.h>

#include "common/code_page.h"
#include "common/front_end_names.h"
#include "rom_scan/cache_file.h"
#include "update/records/records.h"

namespace bramble {
namespace {

// Whole seconds only, so two files written within one second compare as equal. Folders and other
// things that are no regular files give nothing, like a missing file.
std::optional<std::int64_t> ModifiedAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

std::string StateFile(std::string_view id, std::string_view ending) {
  if (!IsStateId(id)) return {};
  return std::string(kStatesDirectory) + "/" + std::string(id) + std::string(ending);
}

}  // namespace

bool IsStateId(std::string_view id) {
  if (id.size() != 40) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string StatePath(std::string_view id) { return StateFile(id, ".oms"); }
std::string PicturePath(std::string_view id) { return StateFile(id, ".png"); }

SavedState FindSavedState(std::string_view id) {
  SavedState state;
  if (!IsStateId(id)) return state;
  const std::optional<std::int64_t> saved = ModifiedAt(StatePath(id));
  const std::optional<std::int64_t> refused = ModifiedAt(StateFile(id, ".bad"));
  // On a tie the refusal wins: both at second 100 is unloadable, a state of second 101 is saved
  // again. A refusal with no state beside it counts too.
  if (refused && (!saved || *refused >= *saved)) {
    state.kind = SavedState::Kind::kUnloadable;
  } else if (saved) {
    state.kind = SavedState::Kind::kSaved;
    state.saved_at = *saved;
  }
  return state;
}

std::optional<std::string> RefusedStateNotice(FileSystem& files) {
  const std::optional<std::string> chosen = ReadWholeFile(files, kChosenGamePath, 64 * 1024);
  if (!chosen) return std::nullopt;
  const std::size_t key_end = chosen->find('\n');
  if (key_end == std::string::npos) return std::nullopt;
  const std::string id = GameId(std::string_view(*chosen).substr(0, key_end));
  const std::optional<std::int64_t> chosen_at = ModifiedAt(kChosenGamePath);
  const std::optional<std::int64_t> refused_at = ModifiedAt(StateFile(id, ".bad"));
  // A refusal older than the choice belongs to an earlier start and must not be reported again.
  if (!chosen_at || !refused_at || *refused_at < *chosen_at) return std::nullopt;
  // Without a second line end this is npos; the length below is then larger than the text, and
  // substr stops at its end.
  const std::size_t title_end = chosen->find('\n', key_end + 1);
  std::string title = Utf8ToCodePage437(chosen->substr(key_end + 1, title_end - key_end - 1));
  // Cut after the conversion, when a character is one byte, so none is split.
  if (title.size() > kTitleSize) title.resize(kTitleSize);
  return "openMSX could not load the saved state of " + title + ": it started afresh.";
}

std::string RememberedText(const std::optional<PlayNote>& note, const SavedState& state, std::int64_t now) {
  std::string text;
  const auto add = [&](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  if (note && note->favourite) add("favourite");
  if (note && note->plays > 0) {
    add((note->plays == 1 ? std::string("played once") : "played " + std::to_string(note->plays) + " times") +
        ", last " + AgeText(note->last_played, now));
  }
  if (state.kind == SavedState::Kind::kSaved) add("state saved " + AgeText(state.saved_at, now));
  if (state.kind == SavedState::Kind::kUnloadable) add("saved state could not be loaded");
  return text;
}

}  // namespace bramble
