// The game's picture on the menu's screen: the screenshot of its saved state
// (system/states/SHA1.png) drawn in half blocks over an area of the
// terminal, from a cache made on a thread of its own, so that a key never
// waits for a picture. The console draws it after a key's text has gone out
// and not while more keys wait (ConsoleOverlay).
#pragma once

#include <string>

#include "menu/menu_layout.h"
#include "menu/menu_list.h"
#include "picture/colour.h"
#include "picture/picture_cache.h"
#include "picture/render.h"
#include "update/screen/console.h"

namespace bramble {

// The whole screen above the count line (which names the game) and the key
// help: where F9 shows the picture.
ScreenArea WholeScreenPictureArea(const MenuLayout& layout);

// The highlighted game's last screenshot, where it has a saved state; else empty.
std::string PicturePathOf(const MenuList& list);

class MenuPicture final : public ConsoleOverlay {
 public:
  explicit MenuPicture(picture::ColourMode mode, picture::PictureCacheOptions options = {});

  // The picture to show (a file's path; empty: none) in an area of the
  // screen (MenuLayout's picture_area, or the whole screen's); an empty area
  // shows none.
  void Show(std::string path, ScreenArea area);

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
  ScreenArea area_;
  ScreenArea drawn_;  // where a picture stands now
};

}  // namespace bramble
