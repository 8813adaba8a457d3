#include "menu/menu_picture.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "menu/menu_layout.h"
#include "menu/saved_state.h"

namespace bramble {
std::string PicturePathOf(const MenuList& list) {
  const std::optional<MenuGame> game = list.selected();
  if (!game) return {};
  const std::string id = GameId(game->key);
  return FindSavedState(id).kind == SavedState::Kind::kNone ? std::string() : PicturePath(id);
}

ScreenArea WholeScreenPictureArea(const MenuLayout& layout) {
  return {1, 1, layout.columns, std::max(0, layout.count_row - 1)};
}

MenuPicture::MenuPicture(picture::ColourMode mode, picture::PictureCacheOptions options)
    : mode_(mode), cache_(std::move(options)) {}

void MenuPicture::Show(std::string path, ScreenArea area) {
  path_ = std::move(path);
  area_ = area;
}

void MenuPicture::AppendTo(std::string& out, int columns, int lines) {
  const ScreenArea& area = area_;
  // An area the terminal has shrunk from since the menu was drawn: nothing
  // until the menu is drawn at the new size.
  const bool fits = area.column + area.columns - 1 <= columns && area.row + area.rows - 1 <= lines;
  if (path_.empty() || area.empty() || !fits) {
    Erase(out);
    return;
  }
  const picture::PictureLookup lookup = cache_.Get(path_, area.columns, area.rows, mode_);
  if (lookup.status == picture::PictureStatus::kPending) return;  // asked again at the next paint
  if (lookup.status == picture::PictureStatus::kFailed) {
    Erase(out);
    return;
  }
  if (!(drawn_ == area)) {
    Erase(out);
    slot_.Forget();
  }
  if (slot_.Draw(out, lookup.grid, area.column - 1, area.row - 1)) drawn_ = area;
}

void MenuPicture::Erase(std::string& out) {
  if (drawn_.empty()) return;
  // The whole screen's picture goes with the menu's redraw (Console::Redraw);
  // the details area lies beside the menu's cells, where nothing else draws.
  out +=
      "\x1b"
      "7\x1b[0;40m";
  for (int row = 0; row < drawn_.rows; ++row) {
    out += "\x1b[" + std::to_string(drawn_.row + row) + ";" + std::to_string(drawn_.column) + "H";
    out.append(static_cast<std::size_t>(drawn_.columns), ' ');
  }
  out +=
      "\x1b[0m\x1b"
      "8";
  drawn_ = {};
  slot_.Forget();
}

void MenuPicture::Forget() {
  drawn_ = {};
  slot_.Forget();
}

bool MenuPicture::WaitUntilIdle() { return cache_.WaitUntilIdle(std::chrono::seconds(30)); }

}  // namespace bramble
