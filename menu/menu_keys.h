// The menu's keys: one table binds each key to what it does, in the list, on
// the search line or at an update's question, and names it for the key line
// at the foot of the screen, so that what the line says and what the keys do
// are one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "menu/game_machines.h"
#include "menu/menu_drawing.h"
#include "menu/menu_list.h"
#include "menu/play_memory.h"

namespace bramble {

// Where the menu is: the list, the search line open, an update's question
// asked, the question before the menu is left, or the game's picture on the
// whole screen. A key acts by the bindings of the place it is pressed in.
enum class KeyPlace { kList, kSearch, kQuestion, kLeave, kPicture };
KeyPlace PlaceOf(const MenuPrompt& prompt);

// A key as the key line names it, and what it does there.
struct KeyHelp {
  std::string_view name;
  std::string_view meaning;
};

// The keys the key line names for where the menu is, in the table's order.
std::vector<KeyHelp> KeyLine(const MenuPrompt& prompt);
// The keys of what the menu remembers, named on the rule above the count
// line while the list is shown (the key line has no room for them).
std::vector<KeyHelp> MemoryKeyLine(const MenuPrompt& prompt);

// The keys that leave the menu at once, unasked, wherever it is: F10, and
// Ctrl-C (which the raw terminal gives as a key).
bool IsQuitKey(std::string_view key);

// The least terminal an update's screen can be seen on whole.
constexpr int kUpdateColumns = 80, kUpdateRows = 25;

class MenuKeys {
 public:
  MenuKeys(MenuList& list, FileSystem& files);
  // Where Enter learns which machine can run the game; without one, msx.bat
  // takes the machine the settings name.
  void UseMachines(MachineSource* machines) { machines_ = machines; }

  const MenuPrompt& prompt() const { return prompt_; }
  const PlayMemory& memory() const { return memory_; }
  // Shown until the next key (a state msx.bat could not load, say).
  void SetMessage(std::string message) { prompt_.message = std::move(message); }

  // The terminal's size: an update is not started on one smaller than its
  // screen, but said so.
  void SetScreenSize(int columns, int rows) {
    update_fits_ = columns >= kUpdateColumns && rows >= kUpdateRows;
  }

  // The command word the key chooses, or nothing while the menu stays: the
  // first binding of the place the menu is in that takes the key acts.
  std::optional<std::string> Handle(std::string_view key);

  // One row of the table: the places the key acts in, the keys it takes,
  // what it does, and the places whose key line names it, how.
  using Action = std::optional<std::string> (MenuKeys::*)(std::string_view key);
  struct Binding {
    unsigned acts_in;  // a bit for each KeyPlace
    bool (*takes)(std::string_view key);
    Action action;
    unsigned named_in;  // a bit for each KeyPlace, and kMemoryLine
    KeyHelp help;
  };
  static std::span<const Binding> Bindings();

 private:
  std::optional<std::string> AskUpdate(std::string_view key);
  std::optional<std::string> ToggleMine(std::string_view key);
  std::optional<std::string> StartUpdate(std::string_view key);
  std::optional<std::string> BackToList(std::string_view key);
  std::optional<std::string> AskLeave(std::string_view key);
  bool UpdateFits();
  std::optional<std::string> CloseSearch(std::string_view key);
  std::optional<std::string> NextMatch(std::string_view key);
  std::optional<std::string> Erase(std::string_view key);
  std::optional<std::string> Type(std::string_view key);
  std::optional<std::string> Exit(std::string_view key);
  std::optional<std::string> Play(std::string_view key);
  std::optional<std::string> OpenSearch(std::string_view key);
  std::optional<std::string> SearchAgain(std::string_view key);
  std::optional<std::string> ListSkipped(std::string_view key);
  std::optional<std::string> Jump(std::string_view key);
  std::optional<std::string> ChooseMapper(std::string_view key);
  std::optional<std::string> ToggleBadDumps(std::string_view key);
  std::optional<std::string> Move(std::string_view key);
  std::optional<std::string> Continue(std::string_view key);
  std::optional<std::string> ToggleFavourite(std::string_view key);
  std::optional<std::string> ShowRecent(std::string_view key);
  std::optional<std::string> ShowFavourites(std::string_view key);
  std::optional<std::string> ShowPicture(std::string_view key);
  std::optional<std::string> ClosePicture(std::string_view key);
  // The game chosen for msx.bat, noted as played.
  std::optional<std::string> Start(const MenuGame& game, bool resume);
  void Remember();

  MenuList& list_;
  FileSystem& files_;
  MachineSource* machines_ = nullptr;
  MenuPrompt prompt_;
  PlayMemory memory_;
  bool update_fits_ = true;
};

// The bit of the rule's line in `named_in`.
inline constexpr unsigned kMemoryLine = 1u << 8;

}  // namespace bramble
