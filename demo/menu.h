// The demo menu, loader.exe: lists the games of the database, and leaves in
// the control file what the user chose: "msx" to play the highlighted game,
// "update 1" or "update 2" for an update, or "exit".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "update/screen/console.h"
#include "update/screen/text_screen.h"

namespace bramble {

// The game chosen for msx.bat, written before "msx": two text lines, each
// ended by LF, the key with its trailing blanks removed (for the demo data the
// ROM's SHA1), then the title, trailing blanks removed, both in UTF-8.
inline const std::string kChosenGamePath = "system/game.key";

struct MenuGame {
  std::string key;    // the 64 bytes as stored
  std::string title;  // trailing blanks removed, code page 437
  friend bool operator==(const MenuGame&, const MenuGame&) = default;
};

// The games of system/msx.bin in file order, read record by record; an absent
// database is an empty list, and a partial record at the end is passed over.
std::vector<MenuGame> ReadMenuGames(FileSystem& files);

// The highlighted game and the first one shown, over `count` games of which
// `page` fit on the screen.
class MenuCursor {
 public:
  MenuCursor(std::size_t count, std::size_t page) : count_(count), page_(page) {}

  // Up, Down, PgUp, PgDn, Home and End (extended keys); false for any other
  // key. Never leaves the list, whatever the key.
  bool Move(std::string_view key);

  std::size_t selected() const { return selected_; }
  std::size_t top() const { return top_; }

 private:
  std::size_t count_;
  std::size_t page_;
  std::size_t selected_ = 0;
  std::size_t top_ = 0;
};

// Rows of the screen: title bar, list, rule, count line, key line.
constexpr int kMenuFirstListRow = 3;
constexpr int kMenuListRows = 20;
constexpr int kMenuCountRow = 24;
constexpr int kMenuKeyRow = 25;

void DrawMenu(TextScreen& screen, const std::vector<MenuGame>& games, const MenuCursor& cursor);

// Shows the menu and reads keys until the user chooses, then leaves the
// choice in the files and returns the command word written.
std::string RunMenu(TextScreen& screen, Console& console, FileSystem& files);

}  // namespace bramble
