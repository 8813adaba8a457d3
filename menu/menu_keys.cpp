/*
 * Turns each key pressed in the menu into a change of the list or the prompt, or into the command
 * word that ends the menu's run. Handle finds where the menu is from the prompt's flags, takes the
 * first row of the table that acts there and accepts the key, and calls that row's method. The
 * methods share prompt_, which both drives the next lookup and tells the screen what to draw, and
 * memory_, which holds plays and favourites. An empty result keeps the menu open. The key lines
 * are read from the same table, so a new key needs one row there and one method.
 */
#include "menu/menu_keys.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "common/control_file.h"
#include "common/key_decoder.h"
#include "menu/kept_mappers.h"
#include "menu/letter_case.h"
#include "menu/menu_files.h"
#include "menu/saved_state.h"
#include "menu/update_estimate.h"
#include "rom_scan/sha1.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

// In bytes, which are characters here, as the text is in code page 437. Type drops what is typed
// beyond it.
constexpr std::size_t kLongestSearch = 40;

// The place's number becomes its bit, so a row can act in several places: kList is 1, kSearch 2,
// kQuestion 4, kLeave 8 and kPicture 16. kMemoryLine is bit 8 (256) and stays clear of them as
// long as there are no more than eight places.
constexpr unsigned Bit(KeyPlace place) { return 1u << static_cast<unsigned>(place); }
constexpr unsigned kList = Bit(KeyPlace::kList);
constexpr unsigned kSearch = Bit(KeyPlace::kSearch);
constexpr unsigned kQuestion = Bit(KeyPlace::kQuestion);
constexpr unsigned kLeave = Bit(KeyPlace::kLeave);
// The picture is left out, so a row meant for it too has to add kPicture, as the quit keys do.
constexpr unsigned kEverywhere = kList | kSearch | kQuestion | kLeave;
constexpr unsigned kPicture = Bit(KeyPlace::kPicture);
// The recently played view lists this many games at most.
constexpr std::size_t kRecentGames = 100;
// The view's name is also how its key knows that it is shown: ShowPicked is given this text and
// picked_view() is compared with it.
constexpr std::string_view kRecentView = "recently played";
constexpr std::string_view kFavouritesView = "favourites";

bool IsExtended(std::string_view key, std::uint8_t scan) { return key == ExtendedKey(scan); }

// A letter or a digit: the keys that jump to a title.
bool IsJumpKey(std::string_view key) {
  if (key.size() != 1) return false;
  const char c = Upper(key[0]);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One typed character that can stand in a title (code page 437, no control code).
bool IsTextKey(std::string_view key) {
  // The cast matters where char is signed: 0x82 (é) would be negative there and fail the test
  // against 32.
  return key.size() == 1 && static_cast<std::uint8_t>(key[0]) >= 32 && key[0] != 127;
}

bool IsYes(std::string_view key) { return key == "y" || key == "Y"; }
bool IsEnter(std::string_view key) { return key == "\r"; }
bool IsEsc(std::string_view key) { return key == "\x1b"; }
bool IsSlash(std::string_view key) { return key == "/"; }
bool IsBackspace(std::string_view key) { return key == "\b"; }
bool IsF1(std::string_view key) { return IsExtended(key, scan::kF1); }
bool IsF2(std::string_view key) { return IsExtended(key, scan::kF2); }
bool IsF3(std::string_view key) { return IsExtended(key, scan::kF3); }
bool IsEnterOrF3(std::string_view key) { return IsEnter(key) || IsF3(key); }
bool IsF8(std::string_view key) { return IsExtended(key, scan::kF1 + 7); }
bool IsTabOrF4(std::string_view key) { return key == "\t" || IsExtended(key, scan::kF4); }
// F1 to F10 have scan codes in a row.
bool IsF12(std::string_view key) { return IsExtended(key, scan::kF11 + 1); }
template <int kNumber>
bool IsF(std::string_view key) {
  // Counted from F1, so IsF<5> is kF1 + 4. This holds up to F10; F11 and F12 have codes of their
  // own.
  return IsExtended(key, static_cast<std::uint8_t>(scan::kF1 + kNumber - 1));
}
bool IsF11(std::string_view key) { return IsExtended(key, scan::kF11); }
bool IsShiftTab(std::string_view key) { return IsExtended(key, scan::kShiftTab); }
bool AnyKey(std::string_view) { return true; }

// A game with no title goes by its key. The cut to kTitleSize keeps a long key from filling the
// message.
std::string NameOf(const MenuGame& game) {
  std::string name = game.title.empty() ? TrimTrailingBlanks(game.key) : game.title;
  if (name.size() > kTitleSize) name.resize(kTitleSize);
  return name;
}

std::string NoRomMessage(const MenuGame& game) { return "No ROM of " + NameOf(game) + " in roms/."; }

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

bool IsQuitKey(std::string_view key) {
  constexpr std::uint8_t kF10 = scan::kF1 + 9;
  return IsExtended(key, kF10) || key == "\x03";
}

// The order decides when several flags are set. F1 on the search line leaves `searching` set and
// adds an update word, so the question has to be tested before the search; otherwise Y would be
// typed into the search text.
KeyPlace PlaceOf(const MenuPrompt& prompt) {
  if (prompt.picture) return KeyPlace::kPicture;
  if (prompt.leaving) return KeyPlace::kLeave;
  if (!prompt.update_word.empty()) return KeyPlace::kQuestion;
  return prompt.searching ? KeyPlace::kSearch : KeyPlace::kList;
}

// One table serves both the lookup and the key lines. The first mask says where a key acts and the
// second where it is named, and they may differ: F1 acts on the search line but is named in the
// list alone. Order is what makes "y" start the update at the question before AnyKey turns it into
// a "no", and what lets F10 leave from the picture before AnyKey closes it. A row put after its
// place's AnyKey row would not be reached there.
std::span<const MenuKeys::Binding> MenuKeys::Bindings() {
  // The first binding of a place that takes a key acts, so each place's
  // catch-all comes last; a place's key line names its keys in this order.
  static const Binding kBindings[] = {
      {kQuestion, IsYes, &MenuKeys::StartUpdate, kQuestion, {"Y", " start the update  "}},
      {kLeave, IsYes, &MenuKeys::Exit, kLeave, {"Y", " leave  "}},
      {kEverywhere | kPicture, IsQuitKey, &MenuKeys::Exit, kLeave, {"F10", " leave at once, unasked  "}},
      {kPicture, AnyKey, &MenuKeys::ClosePicture, kPicture, {"Any key", " back to the list"}},
      {kQuestion | kLeave,
       AnyKey,
       &MenuKeys::BackToList,
       kQuestion | kLeave,
       {"N", " or any other key: back to the list"}},
      {kSearch, IsEnterOrF3, &MenuKeys::NextMatch, kSearch, {"Enter/F3", " next match  "}},
      {kList, IsEnter, &MenuKeys::Play, kList, {"Enter", " play  "}},
      {kList, IsJumpKey, &MenuKeys::Jump, kList, {"A-Z,0-9,/", " find  "}},
      {kList, IsSlash, &MenuKeys::OpenSearch, 0, {}},
      {kSearch, IsBackspace, &MenuKeys::Erase, kSearch, {"Backspace", " erase  "}},
      {kList | kSearch, IsTabOrF4, &MenuKeys::ToggleMine, kList | kSearch, {"Tab", " mine  "}},
      {kList | kSearch, IsF1, &MenuKeys::AskUpdate, kList, {"F1", " update MSX.DAT  "}},
      {kList | kSearch, IsF2, &MenuKeys::AskUpdate, kList, {"F2", " UPDATE.DAT  "}},
      {kList, IsEsc, &MenuKeys::AskLeave, kList, {"Esc", " exit"}},
      {kSearch, IsEsc, &MenuKeys::CloseSearch, kSearch, {"Esc", " close"}},
      {kList, IsF<5>, &MenuKeys::Continue, kMemoryLine, {"F5", " continue "}},
      {kList, IsF<6>, &MenuKeys::ToggleFavourite, kMemoryLine, {"F6", " favourite "}},
      {kList, IsF<7>, &MenuKeys::ShowRecent, kMemoryLine, {"F7", " recent "}},
      {kList, IsF<9>, &MenuKeys::ShowPicture, kMemoryLine, {"F9", " picture "}},
      {kList, IsF12, &MenuKeys::ShowFavourites, kMemoryLine, {"F12", " favourites "}},
      {kList, IsF3, &MenuKeys::SearchAgain, 0, {}},
      // Not on the key line, which is full: the details line shows the mapper.
      {kList, IsF11, &MenuKeys::ChooseMapper, 0, {"F11", " mapper  "}},
      {kList | kSearch, IsShiftTab, &MenuKeys::ToggleBadDumps, 0, {"Shift+Tab", " bad dumps  "}},
      {kList, IsF8, &MenuKeys::ListSkipped, 0, {}},  // named on the status line when files were skipped
      {kSearch, IsTextKey, &MenuKeys::Type, 0, {}},
      {kList | kSearch, AnyKey, &MenuKeys::Move, 0, {}},
  };
  return kBindings;
}

std::vector<KeyHelp> KeyLine(const MenuPrompt& prompt) {
  std::vector<KeyHelp> line;
  const unsigned place = Bit(PlaceOf(prompt));
  for (const MenuKeys::Binding& binding : MenuKeys::Bindings()) {
    // Asks where the key is named and not where it acts, so rows with 0 here work without being
    // shown.
    if ((binding.named_in & place) != 0) line.push_back(binding.help);
  }
  return line;
}

std::vector<KeyHelp> MemoryKeyLine(const MenuPrompt& prompt) {
  std::vector<KeyHelp> line;
  if (PlaceOf(prompt) != KeyPlace::kList) return line;
  for (const MenuKeys::Binding& binding : MenuKeys::Bindings()) {
    if ((binding.named_in & kMemoryLine) != 0) line.push_back(binding.help);
  }
  return line;
}

// The memory is read once, here; later changes are made in memory_ and written from it. Remember
// runs at once so that the details line is right before the first key.
MenuKeys::MenuKeys(MenuList& list, FileSystem& files)
    : list_(list), files_(files), memory_(PlayMemory::Read(files)) {
  Remember();
}

// A message lasts for one key: it is cleared before the action, which may then set its own. The
// place is worked out before the action too, so an action that opens a question affects the next
// key and not this one.
std::optional<std::string> MenuKeys::Handle(std::string_view key) {
  prompt_.message.clear();
  // The list of skipped files stands until a key, which does nothing else.
  if (std::exchange(prompt_.listing_skipped, false)) return std::nullopt;
  const unsigned place = Bit(PlaceOf(prompt_));
  std::optional<std::string> word;
  for (const MenuKeys::Binding& binding : MenuKeys::Bindings()) {
    if ((binding.acts_in & place) != 0 && binding.takes(key)) {
      word = (this->*binding.action)(key);
      break;
    }
  }
  // After any action, since the highlighted game, its favourite mark or its plays may have
  // changed.
  Remember();
  return word;
}

// The details line's words on what the menu remembers of the highlighted game.
void MenuKeys::Remember() {
  // Cleared first, so an empty list does not keep the words of the game shown before.
  prompt_.remembered.clear();
  const std::optional<MenuGame> game = list_.selected();
  if (!game) return;
  const std::string id = GameId(game->key);
  prompt_.remembered = RememberedText(memory_.Find(id), FindSavedState(id), Now());
}

// The game must have a ROM, as it is dereferenced here; Play and Continue check that first.
std::optional<std::string> MenuKeys::Start(const MenuGame& game, bool resume) {
  // Started only where a machine can run it; the list of what starts here
  // may still be under way, and is waited for.
  machines::MachineChoice choice;
  // With no source of machines the choice stays empty and the game is started all the same.
  if (machines_ != nullptr) {
    choice = ChoiceFor(machines_->Known(true), game, machines_->SystemRoms());
    // Refused just when something is named as missing. A choice that is neither found nor missing
    // anything goes through, and msx.bat takes the machine of the settings.
    if (!choice.found() && !choice.missing.empty()) {
      prompt_.message = "Cannot play: " + choice.missing;
      return std::nullopt;
    }
  }
  // Comes before the count and the returned word: when this write throws, as on a full disk, the
  // game is not noted as played and msx.bat is not told to start it.
  WriteChosenGame(files_, game, *game.rom, choice, resume);
  memory_.NotePlayed(GameId(game.key), Now());
  // Losing the count is no reason to lose the game: a failed write is let go.
  memory_.Write(files_);
  return std::string(kEmulatorWord);
}

// Starts the game from its saved state, and does not fall back to a fresh start by itself: with no
// state, or one that openMSX could not load, the message points to Enter instead.
std::optional<std::string> MenuKeys::Continue(std::string_view) {
  const std::optional<MenuGame> game = list_.selected();
  if (!game) return std::nullopt;
  if (!game->rom) {
    prompt_.message = NoRomMessage(*game);
    return std::nullopt;
  }
  switch (FindSavedState(GameId(game->key)).kind) {
    case SavedState::Kind::kSaved:
      return Start(*game, true);
    case SavedState::Kind::kUnloadable:
      prompt_.message = "openMSX could not load the state of " + NameOf(*game) + ": Enter starts it afresh.";
      return std::nullopt;
    case SavedState::Kind::kNone:
      break;
  }
  prompt_.message = "No saved state of " + NameOf(*game) + ": Enter starts it.";
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ToggleFavourite(std::string_view) {
  const std::optional<MenuGame> game = list_.selected();
  if (!game) return std::nullopt;
  const bool marked = memory_.ToggleFavourite(GameId(game->key));
  // A failed write leaves the mark in memory_ for this run. Its message is kept, because the usual
  // one below is set only when there is none yet.
  if (!memory_.Write(files_)) prompt_.message = "The favourites could not be saved in system/.";
  // Picks the view anew while it is shown, so a game that has just lost its mark leaves the
  // screen.
  if (list_.picked_view() == kFavouritesView)
    list_.ShowPicked(memory_.Favourites(), false, std::string(kFavouritesView));
  if (prompt_.message.empty()) {
    prompt_.message = marked ? NameOf(*game) + " is a favourite." : NameOf(*game) + " is no favourite now.";
  }
  return std::nullopt;
}

// Each view's key shows it, or the usual list again when it is shown.
std::optional<std::string> MenuKeys::ShowRecent(std::string_view) {
  if (list_.picked_view() == kRecentView) {
    // Going back to the usual list also turns "mine" off, whatever it was before the view was
    // opened.
    list_.SetOnlyOwned(false);
  } else {
    list_.ShowPicked(memory_.Recent(kRecentGames), true, std::string(kRecentView));
  }
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ShowFavourites(std::string_view) {
  if (list_.picked_view() == kFavouritesView) {
    list_.SetOnlyOwned(false);
  } else {
    list_.ShowPicked(memory_.Favourites(), false, std::string(kFavouritesView));
  }
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ShowPicture(std::string_view) {
  const std::optional<MenuGame> game = list_.selected();
  if (!game) return std::nullopt;
  // A state that could not be loaded still has its picture shown; it is refused just when there is
  // none at all.
  if (FindSavedState(GameId(game->key)).kind == SavedState::Kind::kNone) {
    prompt_.message = "No picture of " + NameOf(*game) + " yet: one is taken when a game ends.";
    return std::nullopt;
  }
  prompt_.picture = true;
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ClosePicture(std::string_view) {
  prompt_.picture = false;
  return std::nullopt;
}

// An update's screen needs the whole of 80x25: on a smaller terminal the
// menu says so rather than start one that cannot be seen.
bool MenuKeys::UpdateFits() {
  // True until SetScreenSize has been called, so a caller that gives no size is not held back.
  if (update_fits_) return true;
  prompt_.message = "An update needs a terminal of " + std::to_string(kUpdateColumns) + "x" +
                    std::to_string(kUpdateRows) + ": make this one larger first.";
  return false;
}

// F1 and F2 share this method and the key tells them apart. Setting the word is what asks the
// question, since PlaceOf looks for a word that is not empty; Y then returns that same word.
std::optional<std::string> MenuKeys::AskUpdate(std::string_view key) {
  if (!UpdateFits()) return std::nullopt;
  prompt_.update_word = IsExtended(key, scan::kF1) ? kCatalogueUpdateWord : kUpdateFileWord;
  prompt_.update_source_size = UpdateSourceSize(files_, prompt_.update_word);
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ToggleMine(std::string_view) {
  list_.SetOnlyOwned(!list_.only_owned());
  return std::nullopt;
}

// Y starts the update; any other key leaves the question and does nothing else.
std::optional<std::string> MenuKeys::StartUpdate(std::string_view) {
  // Taking the word out closes the question as well, so a terminal that is now too small leads
  // back to the list with the message and not to the question again.
  std::string word = std::exchange(prompt_.update_word, {});
  if (!UpdateFits()) return std::nullopt;  // made smaller while the question stood
  return word;
}

// Serves both questions, so it clears both flags. `searching` is left alone: a question asked from
// the search line goes back to it.
std::optional<std::string> MenuKeys::BackToList(std::string_view) {
  prompt_.update_word.clear();
  prompt_.leaving = false;
  return std::nullopt;
}

std::optional<std::string> MenuKeys::AskLeave(std::string_view) {
  prompt_.leaving = true;
  return std::nullopt;
}

// The search text is kept, for F3 in the list to take up again.
std::optional<std::string> MenuKeys::CloseSearch(std::string_view) {
  prompt_.searching = false;
  return std::nullopt;
}

std::optional<std::string> MenuKeys::NextMatch(std::string_view) {
  prompt_.not_found = !list_.Find(prompt_.search, true);
  return std::nullopt;
}

// One byte is one character in code page 437. The shorter text is not searched for here, so the
// highlight stays and an earlier "not found" is withdrawn.
std::optional<std::string> MenuKeys::Erase(std::string_view) {
  if (!prompt_.search.empty()) prompt_.search.pop_back();
  prompt_.not_found = false;
  return std::nullopt;
}

// With 40 characters there already, the new one is dropped and the same text is looked for again.
std::optional<std::string> MenuKeys::Type(std::string_view key) {
  if (prompt_.search.size() < kLongestSearch) prompt_.search += key;
  prompt_.not_found = !list_.Find(prompt_.search, false);
  return std::nullopt;
}

std::optional<std::string> MenuKeys::Exit(std::string_view) { return std::string(kExitWord); }

std::optional<std::string> MenuKeys::Play(std::string_view) {
  const std::optional<MenuGame> game = list_.selected();
  if (!game) return std::nullopt;
  if (!game->rom) {
    prompt_.message = NoRomMessage(*game);
    return std::nullopt;
  }
  return Start(*game, false);
}

// Starts with an empty text, where SearchAgain keeps the last one.
std::optional<std::string> MenuKeys::OpenSearch(std::string_view) {
  prompt_.searching = true;
  prompt_.search.clear();
  prompt_.not_found = false;
  return std::nullopt;
}

// The search line again with the text of the last search, at its next match.
std::optional<std::string> MenuKeys::SearchAgain(std::string_view) {
  prompt_.searching = true;
  // With no earlier text there is nothing to look for, so the line opens without saying "not
  // found".
  prompt_.not_found = !prompt_.search.empty() && !list_.Find(prompt_.search, true);
  return std::nullopt;
}

// The highlighted game's ROM gets the next mapper of NextMapper, the user's
// choice from now on: kept in the menu's file, and no trial goes over it.
std::optional<std::string> MenuKeys::ChooseMapper(std::string_view) {
  const std::optional<MenuGame> game = list_.selected();
  if (!game || !game->rom) return std::nullopt;
  // The kept mappers are looked up by lower-case SHA1, while the stored key may have capitals and
  // trailing blanks: "AB12" becomes "ab12". Without this, one ROM could get two entries.
  std::string sha1 = TrimTrailingBlanks(game->key);
  for (char& c : sha1) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  // A key that is no SHA1 names no ROM that a mapper could be kept for, so the key press does
  // nothing.
  if (!IsSha1Hex(sha1)) return std::nullopt;
  const KeptMapper chosen{NextMapper(game->mapper), true, false};
  // Just this ROM's entry is set and the others stay. The mappers that come back go to the list at
  // once, so the next F11 steps on from this choice.
  list_.SetMappers(UpdateKeptMappers(files_, [&](KeptMappers& mappers) { mappers[sha1] = chosen; }));
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ToggleBadDumps(std::string_view) {
  list_.SetHideBad(!list_.hide_bad());
  return std::nullopt;
}

std::optional<std::string> MenuKeys::ListSkipped(std::string_view) {
  if (list_.skipped().empty()) {
    prompt_.message = "No file of roms/ was skipped.";
  } else {
    // Handle lowers this flag at the next key, before it looks at the table.
    prompt_.listing_skipped = true;
  }
  return std::nullopt;
}

std::optional<std::string> MenuKeys::Jump(std::string_view key) {
  // IsJumpKey has let through a key of exactly one byte, so key[0] exists.
  list_.JumpToLetter(key[0]);
  return std::nullopt;
}

// Gets the keys that no earlier row took, arrows as well as keys without a meaning; the list
// decides what to do with them.
std::optional<std::string> MenuKeys::Move(std::string_view key) {
  list_.Move(key);
  return std::nullopt;
}

}  // namespace bramble
