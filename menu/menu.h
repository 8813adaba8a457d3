// The demo menu, loader.exe: lists the games of the database, marks the ones
// whose ROM is in roms/, and leaves in the control file what the user chose:
// "msx" to play the highlighted game, "update 1" or "update 2" for an update,
// or "exit".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/front_end_names.h"
#include "rom_scan/dump_details.h"
#include "rom_scan/owned_games.h"
#include "rom_scan/rom_scan.h"
#include "update/records/records.h"
#include "update/screen/console.h"
#include "update/screen/text_screen.h"

namespace bramble {

// The game chosen for msx.bat (kChosenGamePath), written before "msx": five
// text lines, each
// ended by LF:
//   1. the key with its trailing blanks removed (for the demo data and for a
//      ROM the database lacks, the ROM's SHA1 in lower-case hex), in UTF-8;
//   2. the title, trailing blanks removed, in UTF-8;
//   3. the ROM file, under roms/;
//   4. the member inside it when it is a zip, else empty;
//   5. the three settings characters as stored ("C00" or "000" for a ROM the
//      database lacks).
// Lines 3 to 5 have every control byte and "\" written as "\0" and three
// octal digits (what the shell's printf %b reads back). The highlighted game
// and whether only the user's games are shown are kept across runs of the
// menu in kMenuPlacePath.

struct MenuGame {
  std::string key;                     // the 64 bytes as stored
  std::string title;                   // trailing blanks removed, code page 437
  std::optional<OwnedRom> rom;         // where the user's ROM of it is
  std::string tag;                     // shown after a title that more games carry
  std::string settings;                // the 3 bytes as stored
  bool unknown = false;                // a ROM under roms/ that the database lacks
  std::optional<DumpDetails> details;  // what system/dumps.bin says of its ROM
  friend bool operator==(const MenuGame&, const MenuGame&) = default;
};

// The whole records of system/msx.bin as the menu holds them, read once: the
// bytes of the file and nothing per game, so the menu takes the database's
// size and little more, however many games it holds.
class MenuDatabase {
 public:
  MenuDatabase() = default;
  // The whole records of `bytes`; a partial record at the end is passed over.
  explicit MenuDatabase(std::string bytes);
  // The database's file; an absent one is an empty database (the menu does
  // not create it). Any other failure to read it is thrown.
  static MenuDatabase Read(FileSystem& files);

  std::size_t size() const { return bytes_.size() / kGameRecordSize; }
  std::string_view Key(std::size_t i) const { return Record(i).substr(0, kKeySize); }
  // Trailing blanks removed.
  std::string_view Title(std::size_t i) const;
  std::string_view Settings(std::size_t i) const { return Record(i).substr(kTitleOffset + kTitleSize); }

 private:
  std::string_view Record(std::size_t i) const {
    return std::string_view(bytes_).substr(i * kGameRecordSize, kGameRecordSize);
  }
  std::string bytes_;
};

// The games of system/msx.bin in file order; an absent database is an empty
// list, and a partial record at the end is passed over.
std::vector<MenuGame> ReadMenuGames(FileSystem& files);

// The game of a ROM the database lacks: its key the SHA1, padded with blanks
// to 64 like the keys of the demo data; its title the file name (the
// member's for a zip) without its extension, "_" as a blank, in code page
// 437; its settings "C00" for a ColecoVision cartridge (.col), else "000".
MenuGame UnknownGame(const UnknownRom& rom);

// Gives each game whose title another game carries too a tag, in brackets,
// of what tells it from the others: its country, year and company where
// these differ between them ("[JP 1985 Pony Canyon]"), its remark where
// that alone differs, and the first eight characters of its key where
// nothing else does. A tag is cut to fit beside its title on the screen.
void TagRepeatedTitles(std::vector<MenuGame>& games);

// The details line of a game: its company, year and country as
// system/dumps.bin has them, its machine and its ROM.
std::string DetailsLine(const MenuGame& game);

// The highlighted game and the first one shown, over `count` games of which
// `page` fit on the screen.
class MenuCursor {
 public:
  MenuCursor(std::size_t count, std::size_t page) : count_(count), page_(page) {}

  // Up, Down, PgUp, PgDn, Home and End (extended keys); false for any other
  // key. Never leaves the list, whatever the key.
  bool Move(std::string_view key);
  // Highlights game `index` (kept inside the list), scrolling only as far as
  // it takes to show it.
  void Select(std::size_t index);

  std::size_t selected() const { return selected_; }
  std::size_t top() const { return top_; }
  std::size_t count() const { return count_; }

 private:
  void Scroll();
  std::size_t count_;
  std::size_t page_;
  std::size_t selected_ = 0;
  std::size_t top_ = 0;
};

// The list as the menu shows it: every game, or only those the user has.
// A game is put together when it is asked for (the rows on the screen, the
// highlighted one); the list keeps only the database's bytes and what it
// found besides: the ROMs, the games of ROMs the database lacks, the tags
// of repeated titles and the dump details.
class MenuList {
 public:
  // The database's games in file order with the ROMs it lacks among them,
  // each of these before the first database game whose title orders after
  // its own (the update's title order), so that a sorted database stays
  // sorted. A game's details are those `details` has for its key (its SHA1,
  // trailing blanks removed, letter case ignored).
  MenuList(MenuDatabase database, OwnedGames owned, std::vector<DumpDetails> details = {});

  // Every game, shown or not.
  std::size_t size() const { return database_.size() + unknown_.size(); }
  // The games shown, in list order.
  std::size_t shown_count() const { return only_owned_ ? owned_positions_.size() : size(); }
  MenuGame Shown(std::size_t i) const { return GameAt(ShownPosition(i)); }
  const MenuCursor& cursor() const { return cursor_; }
  std::size_t owned_count() const { return owned_.owned.size() + unknown_.size(); }
  bool only_owned() const { return only_owned_; }
  // The highlighted game; nothing when nothing is shown.
  std::optional<MenuGame> selected() const;
  // The key (64 bytes as stored) of the game to come back to: the
  // highlighted one, or while nothing is shown the one highlighted last;
  // empty for an empty list.
  std::string place_key() const;

  // Shows only the user's games, or all again; the highlighted game
  // (place_key()) stays highlighted when it is still shown, otherwise the
  // next one shown.
  void SetOnlyOwned(bool only);
  bool Move(std::string_view key) { return cursor_.Move(key); }
  // Highlights the shown game of this key (64 bytes as stored); false when
  // no such game is shown. A game of the key that is hidden becomes
  // place_key() while nothing is shown.
  bool SelectKey(std::string_view key);
  // The next shown game after the highlighted one (round the end of the list)
  // whose title starts with the letter or digit, case ignored, blanks before
  // it too.
  bool JumpToLetter(char letter);
  // The first shown game from the highlighted one on (or after it, with
  // `after_current`), round the end of the list, whose title holds the text,
  // letter case ignored. False, with the highlight left, when none does.
  bool Find(std::string_view text, bool after_current);

 private:
  // Where a position of the list points: a game of the ROMs the database
  // lacks (an index into unknown_) or a record of the database.
  struct Place {
    bool unknown;
    std::size_t index;
  };
  Place Locate(std::size_t position) const;
  std::string_view TitleAt(std::size_t position) const;
  std::string_view KeyAt(std::size_t position) const;
  bool OwnedAt(std::size_t position) const;
  MenuGame GameAt(std::size_t position) const;
  std::size_t ShownPosition(std::size_t i) const { return only_owned_ ? owned_positions_[i] : i; }
  void TagRepeats();
  // The first shown game at or after `position`, else the last.
  void SelectFrom(std::size_t position);

  MenuDatabase database_;
  OwnedGames owned_;               // the database's games the user has; the unknown ROMs are games below
  std::vector<MenuGame> unknown_;  // in title order
  std::vector<std::size_t> unknown_positions_;  // their places, ascending
  std::vector<DumpDetails> details_;
  std::unordered_map<std::string_view, std::size_t> details_by_sha1_;  // into details_
  std::unordered_map<std::size_t, std::string> tags_;                  // by position
  std::vector<std::size_t> owned_positions_;                           // the shown ones while only_owned_
  MenuCursor cursor_;
  bool only_owned_ = false;
  std::size_t anchor_ = 0;  // the position of place_key() while nothing is shown
};

// Rows of the screen: title bar, details line, list, rule, count line, key line.
constexpr int kMenuDetailsRow = 2;
constexpr int kMenuFirstListRow = 3;
constexpr int kMenuListRows = 20;
constexpr int kMenuCountRow = 24;
constexpr int kMenuKeyRow = 25;
// The column the titles start in.
constexpr int kMenuTitleColumn = 5;

// What is going on below the list: the search line while it is open, the
// question before an update, or a message shown until the next key.
struct MenuPrompt {
  bool searching = false;
  std::string search;
  bool not_found = false;
  std::string message;
  std::string update_word;  // "update 1" or "update 2" while its question stands
};

void DrawMenu(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt = {});

// Shows the menu and reads keys until the user chooses, then leaves the
// choice in the files and returns the command word written.
std::string RunMenu(TextScreen& screen, Console& console, FileSystem& files);

}  // namespace bramble
