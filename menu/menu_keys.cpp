#include "menu/menu_keys.h"

#include <cstdint>
#include <string>
#include <utility>

#include "common/control_file.h"
#include "common/key_decoder.h"
#include "menu/kept_mappers.h"
#include "menu/letter_case.h"
#include "menu/menu_files.h"
#include "menu/update_estimate.h"
#include "rom_scan/sha1.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::size_t kLongestSearch = 40;

constexpr unsigned Bit(KeyPlace place) { return 1u << static_cast<unsigned>(place); }
constexpr unsigned kList = Bit(KeyPlace::kList);
constexpr unsigned kSearch = Bit(KeyPlace::kSearch);
constexpr unsigned kQuestion = Bit(KeyPlace::kQuestion);
constexpr unsigned kLeave = Bit(KeyPlace::kLeave);
constexpr unsigned kEverywhere = kList | kSearch | kQuestion | kLeave;

bool IsExtended(std::string_view key, std::uint8_t scan) { return key == ExtendedKey(scan); }

// A letter or a digit: the keys that jump to a title.
bool IsJumpKey(std::string_view key) {
  if (key.size() != 1) return false;
  const char c = Upper(key[0]);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One typed character that can stand in a title (code page 437, no control code).
bool IsTextKey(std::string_view key) {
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
bool IsF6(std::string_view key) { return IsExtended(key, scan::kF1 + 5); }
bool IsF7(std::string_view key) { return IsExtended(key, scan::kF1 + 6); }
bool AnyKey(std::string_view) { return true; }

std::string NoRomMessage(const MenuGame& game) {
  std::string name = game.title.empty() ? TrimTrailingBlanks(game.key) : game.title;
  if (name.size() > kTitleSize) name.resize(kTitleSize);
  return "No ROM of " + name + " in roms/.";
}

}  // namespace

bool IsQuitKey(std::string_view key) {
  constexpr std::uint8_t kF10 = scan::kF1 + 9;
  return IsExtended(key, kF10) || key == "\x03";
}

KeyPlace PlaceOf(const MenuPrompt& prompt) {
  if (prompt.leaving) return KeyPlace::kLeave;
  if (!prompt.update_word.empty()) return KeyPlace::kQuestion;
  return prompt.searching ? KeyPlace::kSearch : KeyPlace::kList;
}

std::span<const MenuKeys::Binding> MenuKeys::Bindings() {
  // The first binding of a place that takes a key acts, so each place's
  // catch-all comes last; a place's key line names its keys in this order.
  static const Binding kBindings[] = {
      {kQuestion, IsYes, &MenuKeys::StartUpdate, kQuestion, {"Y", " start the update  "}},
      {kLeave, IsYes, &MenuKeys::Exit, kLeave, {"Y", " leave  "}},
      {kEverywhere, IsQuitKey, &MenuKeys::Exit, kLeave, {"F10", " leave at once, unasked  "}},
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
      {kList, IsF3, &MenuKeys::SearchAgain, 0, {}},
      // Not on the key line, which is full: the details line shows the mapper.
      {kList, IsF6, &MenuKeys::ChooseMapper, 0, {"F6", " mapper  "}},
      {kList | kSearch, IsF7, &MenuKeys::ToggleBadDumps, 0, {"F7", " bad dumps  "}},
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
    if ((binding.named_in & place) != 0) line.push_back(binding.help);
  }
  return line;
}

std::optional<std::string> MenuKeys::Handle(std::string_view key) {
  prompt_.message.clear();
  // The list of skipped files stands until a key, which does nothing else.
  if (std::exchange(prompt_.listing_skipped, false)) return std::nullopt;
  const unsigned place = Bit(PlaceOf(prompt_));
  for (const MenuKeys::Binding& binding : MenuKeys::Bindings()) {
    if ((binding.acts_in & place) != 0 && binding.takes(key)) return (this->*binding.action)(key);
  }
  return std::nullopt;
}

// An update's screen needs the whole of 80x25: on a smaller terminal the
// menu says so rather than start one that cannot be seen.
bool MenuKeys::UpdateFits() {
  if (update_fits_) return true;
  prompt_.message = "An update needs a terminal of " + std::to_string(kUpdateColumns) + "x" +
                    std::to_string(kUpdateRows) + ": make this one larger first.";
  return false;
}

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
  std::string word = std::exchange(prompt_.update_word, {});
  if (!UpdateFits()) return std::nullopt;  // made smaller while the question stood
  return word;
}

std::optional<std::string> MenuKeys::BackToList(std::string_view) {
  prompt_.update_word.clear();
  prompt_.leaving = false;
  return std::nullopt;
}

std::optional<std::string> MenuKeys::AskLeave(std::string_view) {
  prompt_.leaving = true;
  return std::nullopt;
}

std::optional<std::string> MenuKeys::CloseSearch(std::string_view) {
  prompt_.searching = false;
  return std::nullopt;
}

std::optional<std::string> MenuKeys::NextMatch(std::string_view) {
  prompt_.not_found = !list_.Find(prompt_.search, true);
  return std::nullopt;
}

std::optional<std::string> MenuKeys::Erase(std::string_view) {
  if (!prompt_.search.empty()) prompt_.search.pop_back();
  prompt_.not_found = false;
  return std::nullopt;
}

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
  // Started only where a machine can run it; the list of what starts here
  // may still be under way, and is waited for.
  machines::MachineChoice choice;
  if (machines_ != nullptr) {
    choice = ChoiceFor(machines_->Known(true), *game, machines_->SystemRoms());
    if (!choice.found() && !choice.missing.empty()) {
      prompt_.message = "Cannot play: " + choice.missing;
      return std::nullopt;
    }
  }
  WriteChosenGame(files_, *game, *game->rom, choice);
  return std::string(kEmulatorWord);
}

std::optional<std::string> MenuKeys::OpenSearch(std::string_view) {
  prompt_.searching = true;
  prompt_.search.clear();
  prompt_.not_found = false;
  return std::nullopt;
}

// The search line again with the text of the last search, at its next match.
std::optional<std::string> MenuKeys::SearchAgain(std::string_view) {
  prompt_.searching = true;
  prompt_.not_found = !prompt_.search.empty() && !list_.Find(prompt_.search, true);
  return std::nullopt;
}

// The highlighted game's ROM gets the next mapper of NextMapper, the user's
// choice from now on: kept in the menu's file, and no trial goes over it.
std::optional<std::string> MenuKeys::ChooseMapper(std::string_view) {
  const std::optional<MenuGame> game = list_.selected();
  if (!game || !game->rom) return std::nullopt;
  std::string sha1 = TrimTrailingBlanks(game->key);
  for (char& c : sha1) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!IsSha1Hex(sha1)) return std::nullopt;
  const KeptMapper chosen{NextMapper(game->mapper), true, false};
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
    prompt_.listing_skipped = true;
  }
  return std::nullopt;
}

std::optional<std::string> MenuKeys::Jump(std::string_view key) {
  list_.JumpToLetter(key[0]);
  return std::nullopt;
}

std::optional<std::string> MenuKeys::Move(std::string_view key) {
  list_.Move(key);
  return std::nullopt;
}

}  // namespace bramble
