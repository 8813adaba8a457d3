#include "menu/menu_picture.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "menu/menu_layout.h"
#include "menu/saved_state.h"

namespace bramble {
namespace {

constexpr int kListColumns = 80;
constexpr int kWidestForNoPicture = 119;

}  // namespace

PictureArea DetailsPictureArea(int columns, int lines) {
  if (columns <= kWidestForNoPicture) return {};
  // One blank column after the list's, one before the terminal's edge.
  const int first_row = kMenuFirstListRow - 1;
  const int last_row = std::min(lines, kMenuFirstListRow + kMenuListRows - 1) - 1;
  return {kListColumns + 1, first_row, columns - kListColumns - 2, last_row - first_row + 1};
}

std::string PicturePathOf(const MenuList& list) {
  const std::optional<MenuGame> game = list.selected();
  if (!game) return {};
  const std::string id = GameId(game->key);
  return FindSavedState(id).kind == SavedState::Kind::kNone ? std::string() : PicturePath(id);
}

PictureArea WholeScreenPictureArea(int columns, int lines) { return {0, 0, columns, std::max(0, lines - 2)}; }

MenuPicture::MenuPicture(picture::ColourMode mode, picture::PictureCacheOptions options)
    : mode_(mode), cache_(std::move(options)) {}

void MenuPicture::Show(std::string path, bool whole_screen) {
  path_ = std::move(path);
  whole_screen_ = whole_screen;
}

void MenuPicture::AppendTo(std::string& out, int columns, int lines) {
  const PictureArea area =
      whole_screen_ ? WholeScreenPictureArea(columns, lines) : DetailsPictureArea(columns, lines);
  if (path_.empty() || area.empty()) {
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
  if (slot_.Draw(out, lookup.grid, area.column, area.row)) drawn_ = area;
}

void MenuPicture::Erase(std::string& out) {
  if (drawn_.empty()) return;
  // The whole screen's picture goes with the menu's redraw (Console::Redraw);
  // the details area lies beside the menu's cells, where nothing else draws.
  out +=
      "\x1b"
      "7\x1b[0;40m";
  for (int row = 0; row < drawn_.rows; ++row) {
    out += "\x1b[" + std::to_string(drawn_.row + row + 1) + ";" + std::to_string(drawn_.column + 1) + "H";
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
