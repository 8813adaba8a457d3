// The game's picture on the menu's screen: the screenshot of its saved state
// (system/states/SHA1.png) drawn in half blocks over an area of the
// terminal, from a cache made on a thread of its own, so that a key never
// waits for a picture. The console draws it after a key's text has gone out
// and not while more keys wait (ConsoleOverlay).
#pragma once

#include <string>

#include "menu/menu_list.h"
#include "picture/colour.h"
#include "picture/picture_cache.h"
#include "picture/render.h"
#include "update/screen/console.h"

namespace bramble {

// An area of terminal cells, counted from 0; empty where there is no room.
struct PictureArea {
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
  bool empty() const { return columns <= 0 || rows <= 0; }
  friend bool operator==(const PictureArea&, const PictureArea&) = default;
};

// Beside the 80 columns of the list on a terminal of at least 120 columns,
// from the list's first row to its last; nothing on a narrower one.
PictureArea DetailsPictureArea(int columns, int lines);
// The whole terminal but the last two rows (the title and the key line).
PictureArea WholeScreenPictureArea(int columns, int lines);

// The highlighted game's last screenshot, where it has a saved state; else empty.
std::string PicturePathOf(const MenuList& list);

class MenuPicture final : public ConsoleOverlay {
 public:
  explicit MenuPicture(picture::ColourMode mode, picture::PictureCacheOptions options = {});

  // The picture to show (a file's path; empty: none), in the details area
  // or on the whole screen.
  void Show(std::string path, bool whole_screen);

  void AppendTo(std::string& out, int columns, int lines) override;
  void Forget() override;

  // For the tests: waits until the cache has made what it was asked for.
  bool WaitUntilIdle();

 private:
  // Blanks over the area last drawn, in the menu's black.
  void Erase(std::string& out);

  picture::ColourMode mode_;
  picture::PictureCache cache_;
  picture::PictureSlot slot_;
  std::string path_;
  bool whole_screen_ = false;
  PictureArea drawn_;  // where a picture stands now
};

}  // namespace bramble
