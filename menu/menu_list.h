// The list of games the menu shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "menu/disk_lists.h"
#include "menu/kept_mappers.h"
#include "menu/menu_cursor.h"
#include "menu/menu_database.h"
#include "menu/menu_game.h"
#include "menu/menu_layout.h"
#include "rom_scan/dump_details.h"
#include "rom_scan/owned_games.h"

namespace bramble {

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
  // The disk lists' games (LISTS, from ReadDiskLists) are among them, and
  // what they name is no game of its own.
  MenuList(MenuDatabase database, OwnedGames owned, std::vector<DumpDetails> details = {},
           DiskLists lists = {});

  // Every game, shown or not.
  std::size_t size() const { return database_.size() + unknown_.size(); }
  // The games shown, in list order.
  std::size_t shown_count() const { return filtered() ? owned_positions_.size() : size(); }
  MenuGame Shown(std::size_t i) const { return GameAt(ShownPosition(i)); }
  const MenuCursor& cursor() const { return cursor_; }
  std::size_t owned_count() const { return owned_.owned.size() + unknown_.size(); }
  bool only_owned() const { return only_owned_; }
  // The name of the picked games shown (ShowPicked), else empty.
  const std::string& picked_view() const { return picked_view_; }
  // The files of roms/ the scan passed over, with why.
  const std::vector<SkippedFile>& skipped() const { return owned_.skipped; }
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
  // Leaves out the dumps system/dumps.bin calls bad (IsBadDump), or shows
  // them again; the highlight as with SetOnlyOwned.
  void SetHideBad(bool hide);
  bool hide_bad() const { return hide_bad_; }
  // Shows only the games whose ids (GameId) are given, named `view`: in the
  // order of `ids` when `in_given_order`, else in list order. The
  // highlighted game stays highlighted when it is among them, otherwise the
  // first is. SetOnlyOwned leaves them for the usual list again.
  void ShowPicked(const std::vector<std::string>& ids, bool in_given_order, std::string view);
  bool Move(std::string_view key) { return cursor_.Move(key); }
  // How many games the screen shows at once (a page for PgUp and PgDn).
  void SetPageRows(std::size_t rows) {
    page_rows_ = rows;
    cursor_.SetPage(rows);
  }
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

  // The games the user has and the ROMs the database lacks (`unknown`, in path order).
  const OwnedGames& owned() const { return owned_; }

  // The mappers kept for ROMs (by SHA1), which a game's `mapper` shows.
  void SetMappers(KeptMappers mappers) { mappers_ = std::move(mappers); }
  const KeptMappers& mappers() const { return mappers_; }

 private:
  // Where a position of the list points: a game of the ROMs the database
  // lacks (an index into unknown_) or a record of the database.
  struct Place {
    bool unknown;
    std::size_t index;
  };
  Place Locate(std::size_t position) const;
  std::string_view TitleAt(std::size_t position) const;
  // The title as it lies: a record's with its trailing blanks.
  std::string_view StoredTitleAt(std::size_t position) const;
  std::string KeyAt(std::size_t position) const;
  bool HasKey(std::size_t position, std::string_view key) const;
  bool OwnedAt(std::size_t position) const;
  MenuGame GameAt(std::size_t position) const;
  bool filtered() const { return only_owned_ || hide_bad_ || !picked_view_.empty(); }
  std::size_t ShownPosition(std::size_t i) const { return filtered() ? owned_positions_[i] : i; }
  bool BadAt(std::size_t position) const;
  void Refilter(bool only_owned, bool hide_bad);
  void TagRepeats();
  // The first shown game at or after `position`, else the last.
  void SelectFrom(std::size_t position);

  MenuDatabase database_;
  // A game of a ROM the database lacks, its title kept in unknown_titles_;
  // the rest of the game is put together from its ROM when it is asked for.
  struct Unknown {
    std::uint32_t rom;       // into owned_.unknown
    std::uint32_t title_at;  // into unknown_titles_
    std::uint32_t title_size;
    std::uint32_t more_at;  // the other disks of a set, into unknown_more_ (listed_more_ for a list's)
    std::uint32_t more_count;
    bool listed;  // a disk list's game
  };
  std::string_view UnknownTitle(const Unknown& unknown) const {
    return std::string_view(unknown_titles_).substr(unknown.title_at, unknown.title_size);
  }

  OwnedGames owned_;              // the database's games the user has, and the ROMs it lacks
  std::vector<Unknown> unknown_;  // in title order
  std::string unknown_titles_;
  std::vector<std::size_t> unknown_more_;  // into owned_.unknown
  std::vector<OwnedRom> listed_more_;      // the other disks of the lists' games
  std::unordered_map<std::size_t, std::vector<OwnedRom>> database_more_;  // by database index: a list's
  std::vector<std::size_t> unknown_positions_;                            // their places, ascending
  std::vector<DumpDetails> details_;
  std::unordered_map<std::string_view, std::size_t> details_by_sha1_;  // into details_
  std::unordered_map<std::size_t, std::string> tags_;                  // by position
  std::vector<std::size_t> owned_positions_;                           // the shown ones while filtered()
  std::size_t page_rows_ = kMenuListRows;
  MenuCursor cursor_;
  bool only_owned_ = false;
  bool hide_bad_ = false;
  std::string picked_view_;
  KeptMappers mappers_;
  std::size_t anchor_ = 0;  // the position of place_key() while nothing is shown
};

}  // namespace bramble
