#include "menu/menu.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/control_file.h"
#include "common/key_decoder.h"
#include "common/scope_guard.h"
#include "menu/game_machines.h"
#include "menu/mapper_trials.h"
#include "menu/menu_drawing.h"
#include "menu/menu_files.h"
#include "menu/menu_keys.h"
#include "menu/menu_picture.h"
#include "menu/saved_state.h"
#include "menu/scan_screen.h"
#include "rom_scan/cache_file.h"

namespace bramble {
namespace {

// The keys of the database where they lie, for the match with the ROMs.
class DatabaseKeys : public KeyList {
 public:
  explicit DatabaseKeys(const MenuDatabase& database) : database_(database) {}
  std::size_t size() const override { return database_.size(); }
  std::string_view at(std::size_t i) const override { return database_.Key(i); }

 private:
  const MenuDatabase& database_;
};

// Reads the keys of the database, then looks for the user's ROMs; a folder
// of many files takes a while the first time, so the screen says so.
MenuList LoadList(TextScreen& screen, Console& console, FileSystem& files) {
  MenuDatabase database = MenuDatabase::Read(files);
  DrawLoading(screen);
  console.Flush();
  ScanScreen progress(screen, console);
  OwnedGames owned = FindOwnedGames(files, DatabaseKeys(database), nullptr, &progress);
  std::vector<DumpDetails> details;
  if (const std::optional<std::string> bytes = ReadWholeFile(files, kDumpDetailsPath)) {
    if (std::optional<std::vector<DumpDetails>> decoded = DecodeDumpDetails(*bytes))
      details = std::move(*decoded);
  }
  DiskLists lists = ReadDiskLists(files, owned);
  return MenuList(std::move(database), std::move(owned), std::move(details), std::move(lists));
}

}  // namespace

std::string RunMenu(TextScreen& screen, Console& console, FileSystem& files, MachineSource* machines,
                    MapperFinder finder) {
  MenuList list = LoadList(screen, console, files);
  list.SetMappers(ReadKeptMappers(files));
  if (const std::optional<MenuPlace> place = ReadPlace(files)) {
    list.SetOnlyOwned(place->only_owned);
    list.SelectKey(place->key);
  }
  MenuKeys keys(list, files);
  keys.UseMachines(machines);
  const std::function<void()> wake = console.Waker();
  // Told before the first drawing, so that no renewal ends unseen.
  if (machines != nullptr) machines->WhenRenewed(wake);
  const ScopeGuard unwatched([machines] {
    if (machines != nullptr) machines->WhenRenewed({});
  });
  // Stopped and waited for before the menu hands over to msx.bat.
  std::vector<TrialJob> jobs = finder ? TrialJobs(list) : std::vector<TrialJob>();
  MapperTrials trials(files, std::move(jobs), std::move(finder), wake);
  if (std::optional<std::string> notice = RefusedStateNotice(files)) keys.SetMessage(std::move(*notice));
  // The colours the terminal has are known once the console has set it up.
  // Short of memory for its thread, the menu goes on without pictures.
  std::optional<MenuPicture> picture;
  try {
    picture.emplace(picture::DetectColourMode());
  } catch (const std::exception&) {
    picture.reset();
  }
  if (picture) console.SetOverlay(&*picture);
  const ScopeGuard no_overlay([&console] { console.SetOverlay(nullptr); });
  const auto leave = [&](const std::string& word) {
    WritePlace(files, list);
    WriteControlWord(files, word, OpenMode::Renew);
    return word;
  };
  for (;;) {
    if (trials.TakeChange()) list.SetMappers(ReadKeptMappers(files));
    // Drawn at the screen's size each time: the terminal may have changed it.
    const MenuLayout layout = LayoutOf(screen);
    keys.SetScreenSize(screen.columns(), screen.rows());
    if (layout.too_small) {
      if (picture) picture->Show({}, {});
      DrawTooSmall(screen);
    } else {
      list.SetPageRows(static_cast<std::size_t>(layout.list_rows));
      if (picture)
        picture->Show(PicturePathOf(list),
                      keys.prompt().picture ? WholeScreenPictureArea(layout) : layout.picture_area);
      std::string note;
      if (const std::optional<MenuGame> game = list.selected(); machines != nullptr && game && game->rom)
        note = MachineNote(ChoiceFor(machines->Known(false), *game, machines->SystemRoms()));
      DrawMenu(screen, list, keys.prompt(), note);
    }
    console.Flush();
    // What the background found meanwhile (a mapper, the machines here)
    // wakes the wait, and the menu is drawn anew with it.
    std::string key;
    bool woken = false;
    while ((key = console.PollKey()).empty() && !woken) woken = console.IdleUntilKeyOrWoken();
    if (key.empty() || IsTerminalResized(key)) continue;
    // On a screen too small for the menu no key acts blind: only the keys
    // that leave at once do.
    if (layout.too_small) {
      if (IsQuitKey(key)) return leave(std::string(kExitWord));
      continue;
    }
    const bool whole_screen = keys.prompt().picture;
    if (const std::optional<std::string> word = keys.Handle(key)) return leave(*word);
    // The picture drawn over the menu's cells goes with them.
    if (whole_screen && !keys.prompt().picture) console.Redraw();
  }
}

}  // namespace bramble
