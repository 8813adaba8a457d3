/*
 * Merges the database's games with the owned ROMs it does not know into one list in title order,
 * and moves a highlight over the rows a filter lets through. The constructor fixes the positions
 * in that list once; filters and views only choose among them, so a position stays good as an
 * index for the tags. Readers turn a position into a database record or an unknown game through
 * Locate, while the cursor counts shown rows, which ShownPosition turns back into positions. An
 * anchor position carries the player's place across filter changes, even while no row is shown.
 */
#include "menu/menu_list.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "common/code_page.h"
#include "menu/disk_sets.h"
#include "menu/dump_tags.h"
#include "menu/letter_case.h"
#include "menu/menu_layout.h"
#include "menu/play_memory.h"
#include "menu/title_order.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {

namespace {

// The update's title order (TitleGreater) for titles held without their
// trailing blanks: compared as the fields that would hold them, padded with
// blanks to the same width.
int CompareAsFields(std::string_view a, std::string_view b) {
  // The shared length is compared as unsigned bytes. After it the longer title meets the shorter
  // one's padding: "AB" and "AB  " are equal, "AB" comes before "AB!", and "AB\x10" comes before
  // "AB" because \x10 is below a blank.
  const std::size_t common = std::min(a.size(), b.size());
  if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order;
  const bool a_longer = a.size() > common;
  for (const char c : (a_longer ? a : b).substr(common)) {
    if (c != ' ') return (static_cast<unsigned char>(c) > ' ') == a_longer ? 1 : -1;
  }
  return 0;
}

// Lower-cases the hex letters and drops the padding, so that a key of either source can be looked
// up in the maps keyed by SHA1.
std::string NormalSha1(std::string_view key) {
  std::string sha1 = TrimTrailingBlanks(key);
  for (char& c : sha1) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return sha1;
}

}  // namespace

// The order of steps matters: unknown games are gathered, then sorted, then given positions, and
// only then are repeats tagged, since tagging reads the games through those positions.
MenuList::MenuList(MenuDatabase database, OwnedGames owned, std::vector<DumpDetails> details, DiskLists lists)
    : database_(std::move(database)),
      owned_(std::move(owned)),
      details_(std::move(details)),
      cursor_(0, page_rows_) {
  // All unknown titles lie in one string, held by offset and length, so its growth invalidates
  // nothing. After "AB", adding "CDE" gives 5 - 3 = 2.
  const auto add_title = [this](const std::string& title) {
    unknown_titles_ += title;
    return static_cast<std::uint32_t>(unknown_titles_.size() - title.size());
  };
  // A list's game is titled by the list's name, unless the database knows
  // its first disk: then it is that game of the database, with the disks.
  for (ListedGame& game : lists.games) {
    // With first_known set, first is a database record; otherwise it is an index into
    // owned_.unknown, as it is for the groups below.
    if (game.first_known) {
      database_more_[game.first] = std::move(game.more);
      continue;
    }
    const std::string title = FieldsOfUnknownRom(game.list).title;
    unknown_.push_back({static_cast<std::uint32_t>(game.first), add_title(title),
                        static_cast<std::uint32_t>(title.size()),
                        static_cast<std::uint32_t>(listed_more_.size()),
                        static_cast<std::uint32_t>(game.more.size()), true});
    // Inserted after the push_back above, which took the old size as the place where this game's
    // disks start.
    listed_more_.insert(listed_more_.end(), game.more.begin(), game.more.end());
  }
  const RomScan& scan = owned_.scan;
  const std::vector<UnknownGameRoms> groups = GroupUnknownRoms(
      owned_.unknown.size(),
      [this, &scan](std::size_t u) {
        const std::size_t image = owned_.unknown[u];
        const std::size_t file = scan.FileOf(image);
        return UnknownRomNames{scan.Folder(file), scan.Name(file), scan.Member(image)};
      },
      lists.listed);
  unknown_.reserve(unknown_.size() + groups.size());
  for (const UnknownGameRoms& group : groups) {
    const std::string title =
        bramble::UnknownTitle(owned_.NameOf(owned_.unknown[group.first]), !group.more.empty());
    unknown_.push_back({static_cast<std::uint32_t>(group.first), add_title(title),
                        static_cast<std::uint32_t>(title.size()),
                        static_cast<std::uint32_t>(unknown_more_.size()),
                        static_cast<std::uint32_t>(group.more.size()), false});
    unknown_more_.insert(unknown_more_.end(), group.more.begin(), group.more.end());
  }
  // The files skipped by the lists join those of the scan, and the whole is put back in path
  // order.
  if (!lists.skipped.empty()) {
    owned_.skipped.insert(owned_.skipped.end(), std::make_move_iterator(lists.skipped.begin()),
                          std::make_move_iterator(lists.skipped.end()));
    std::stable_sort(owned_.skipped.begin(), owned_.skipped.end(),
                     [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
  }
  // Stable, so unknown games of equal title keep the order they were added in: the listed ones
  // before the grouped ones.
  std::stable_sort(unknown_.begin(), unknown_.end(), [&](const Unknown& a, const Unknown& b) {
    return CompareAsFields(UnknownTitle(a), UnknownTitle(b)) < 0;
  });
  // Each before the first database game whose title orders after its own.
  std::size_t record = 0;
  unknown_positions_.reserve(unknown_.size());
  // Both sides are in title order, so record only moves forward. The position is the database
  // games before this one plus the unknown ones before it: with A and C in the database and B and
  // D unknown, B gets 1 + 0 = 1 and D gets 2 + 1 = 3. An equal title puts the database game first.
  for (std::size_t u = 0; u < unknown_.size(); ++u) {
    const std::string_view title = UnknownTitle(unknown_[u]);
    while (record < database_.size() && CompareAsFields(database_.TitleField(record), title) <= 0) ++record;
    unknown_positions_.push_back(record + u);
  }
  // emplace keeps the first entry of a repeated SHA1. The keys go in as they are, so they must
  // already have the form NormalSha1 gives.
  for (std::size_t i = 0; i < details_.size(); ++i) details_by_sha1_.emplace(details_[i].sha1, i);
  TagRepeats();
  cursor_ = MenuCursor(size(), page_rows_);
}

// Counts the unknown games standing before the position; the rest are database records. With
// unknown positions 1 and 3, position 3 is unknown game 1, and position 2 is record 2 - 1 = 1.
MenuList::Place MenuList::Locate(std::size_t position) const {
  const auto at = std::lower_bound(unknown_positions_.begin(), unknown_positions_.end(), position);
  const auto before = static_cast<std::size_t>(at - unknown_positions_.begin());
  if (at != unknown_positions_.end() && *at == position) return {true, before};
  return {false, position - before};
}

std::string_view MenuList::TitleAt(std::size_t position) const {
  const Place place = Locate(position);
  return place.unknown ? UnknownTitle(unknown_[place.index]) : database_.Title(place.index);
}

std::string MenuList::KeyAt(std::size_t position) const {
  const Place place = Locate(position);
  if (!place.unknown) return std::string(database_.Key(place.index));
  return FitField(Sha1Hex(owned_.scan.Digest(owned_.unknown[unknown_[place.index].rom])), kKeySize);
}

// For an unknown ROM the key must have the full field width, with nothing but blanks after the
// SHA1; a key of another length matches none.
bool MenuList::HasKey(std::size_t position, std::string_view key) const {
  const Place place = Locate(position);
  if (!place.unknown) return database_.Key(place.index) == key;
  // A SHA1 padded with blanks to the key's width.
  const std::string sha1 = Sha1Hex(owned_.scan.Digest(owned_.unknown[unknown_[place.index].rom]));
  return key.size() == kKeySize && key.starts_with(sha1) &&
         key.find_first_not_of(' ', sha1.size()) == key.npos;
}

// An unknown game is in the list only because its ROM was found, so it counts as owned.
bool MenuList::OwnedAt(std::size_t position) const {
  const Place place = Locate(position);
  return place.unknown || owned_.Owns(place.index);
}

MenuGame MenuList::GameAt(std::size_t position) const {
  const Place place = Locate(position);
  MenuGame game;
  if (place.unknown) {
    const Unknown& unknown = unknown_[place.index];
    // unknown.rom and the extra disks index owned_.unknown, not the scan's images.
    const auto rom_at = [this](std::size_t u) { return owned_.Unknown(u); };
    if (unknown.listed) {
      game = UnknownGameOf(rom_at, unknown.rom, {});
      game.title = UnknownTitle(unknown);
      const auto more = listed_more_.begin() + unknown.more_at;
      game.more_disks.assign(more, more + unknown.more_count);
    } else {
      game = UnknownGameOf(
          rom_at, unknown.rom,
          std::span<const std::size_t>(unknown_more_).subspan(unknown.more_at, unknown.more_count));
    }
  } else {
    game.key = database_.Key(place.index);
    game.title = database_.Title(place.index);
    game.settings = database_.Settings(place.index);
    if (owned_.Owns(place.index)) game.rom = owned_.RomOf(place.index);
    if (const auto more = database_more_.find(place.index); more != database_more_.end())
      game.more_disks = more->second;
  }
  if (!details_by_sha1_.empty()) {
    const auto found = details_by_sha1_.find(NormalSha1(game.key));
    if (found != details_by_sha1_.end()) game.details = details_[found->second];
  }
  // While TagRepeats runs, the games it asks for have no tag yet, as each position belongs to one
  // group.
  if (const auto tag = tags_.find(position); tag != tags_.end()) game.tag = tag->second;
  if (!mappers_.empty()) {
    const auto kept = mappers_.find(NormalSha1(game.key));
    if (kept != mappers_.end()) game.mapper = kept->second.mapper;
  }
  return game;
}

// Without unknown games a position is the database record itself, which spares the search in
// Locate.
std::string_view MenuList::StoredTitleAt(std::size_t position) const {
  if (unknown_positions_.empty()) return database_.TitleField(position);
  const Place place = Locate(position);
  return place.unknown ? UnknownTitle(unknown_[place.index]) : database_.TitleField(place.index);
}

// Repeated titles are found in the list put in title order by positions
// alone, so that no copy of a title is made.
void MenuList::TagRepeats() {
  const TitleOrder order = OrderTitles(size(), [this](std::size_t p) { return StoredTitleAt(p); });
  for (std::size_t first = 0; first < order.positions.size();) {
    // Equal titles are neighbours in this order, each flagged as the same as the one before. Flags
    // 0, 0, 1, 0 give the groups [0,1), [1,3) and [3,4), of which only the middle one is tagged.
    std::size_t end = first + 1;
    while (end < order.positions.size() && order.same_as_before[end]) ++end;
    if (end - first > 1) {
      std::vector<MenuGame> group;
      for (std::size_t i = first; i < end; ++i) group.push_back(GameAt(order.positions[i]));
      TagRepeatedTitles(group);
      for (std::size_t i = first; i < end; ++i) tags_[order.positions[i]] = std::move(group[i - first].tag);
    }
    first = end;
  }
}

std::optional<MenuGame> MenuList::selected() const {
  if (shown_count() == 0) return std::nullopt;
  return Shown(cursor_.selected());
}

// With no row shown, the anchor stands in for the highlight, so the place is not lost; the key is
// empty only if the anchor lies outside the list.
std::string MenuList::place_key() const {
  if (shown_count() != 0) return KeyAt(ShownPosition(cursor_.selected()));
  return anchor_ < size() ? KeyAt(anchor_) : std::string();
}

void MenuList::SetOnlyOwned(bool only) {
  // An unchanged setting still has work to do when a picked view is open: it must be closed.
  if (only == only_owned_ && picked_view_.empty()) return;
  Refilter(only, hide_bad_);
}

void MenuList::SetHideBad(bool hide) {
  if (hide == hide_bad_) return;
  Refilter(only_owned_, hide);
}

bool MenuList::BadAt(std::size_t position) const {
  if (details_by_sha1_.empty()) return false;
  const auto found = details_by_sha1_.find(NormalSha1(KeyAt(position)));
  return found != details_by_sha1_.end() && IsBadDump(details_[found->second]);
}

void MenuList::Refilter(bool only_owned, bool hide_bad) {
  // Taken before the rows change, because the cursor's row means nothing afterwards. With no row
  // shown the old anchor stays, so lifting the filter returns to it.
  if (shown_count() != 0) anchor_ = ShownPosition(cursor_.selected());
  // A picked view is left for the usual list, filtered anew.
  picked_view_.clear();
  only_owned_ = only_owned;
  hide_bad_ = hide_bad;
  owned_positions_.clear();
  if (filtered()) {
    // Filled in ascending order, which the binary search in SelectFrom relies on.
    for (std::size_t p = 0; p < size(); ++p) {
      if ((!only_owned_ || OwnedAt(p)) && (!hide_bad_ || !BadAt(p))) owned_positions_.push_back(p);
    }
  }
  owned_positions_.shrink_to_fit();
  cursor_ = MenuCursor(shown_count(), page_rows_);
  SelectFrom(anchor_);
}

void MenuList::ShowPicked(const std::vector<std::string>& ids, bool in_given_order, std::string view) {
  if (shown_count() != 0) anchor_ = ShownPosition(cursor_.selected());
  std::unordered_map<std::string, std::size_t> rank;
  // An id given twice keeps its first rank.
  for (std::size_t n = 0; n < ids.size(); ++n) rank.emplace(ids[n], n);
  std::vector<std::pair<std::size_t, std::size_t>> picked;  // rank, position
  for (std::size_t p = 0; p < size() && !rank.empty(); ++p) {
    const auto found = rank.find(GameId(KeyAt(p)));
    if (found != rank.end() && !(hide_bad_ && BadAt(p)))
      picked.emplace_back(in_given_order ? found->second : p, p);
  }
  // Sorts by rank, then position. Ids of the games at 7 and 2, given in that order, show as 7, 2;
  // without in_given_order the rank is the position itself, giving 2, 7.
  std::sort(picked.begin(), picked.end());
  owned_positions_.clear();
  for (const auto& [order, position] : picked) owned_positions_.push_back(position);
  only_owned_ = false;
  picked_view_ = std::move(view);
  cursor_ = MenuCursor(shown_count(), page_rows_);
  // A linear search, as positions in the given order need not ascend. A game absent from the view
  // leaves the highlight on the first row.
  const auto at = std::find(owned_positions_.begin(), owned_positions_.end(), anchor_);
  cursor_.Select(at == owned_positions_.end() ? 0 : static_cast<std::size_t>(at - owned_positions_.begin()));
}

void MenuList::SelectFrom(std::size_t position) {
  if (!filtered()) {
    cursor_.Select(position);
    return;
  }
  // The game itself if it is shown, otherwise the next shown one after it. From position 5 with 2,
  // 4 and 8 shown, this is row 2, the game at 8.
  const auto at = std::lower_bound(owned_positions_.begin(), owned_positions_.end(), position);
  cursor_.Select(static_cast<std::size_t>(at - owned_positions_.begin()));
}

bool MenuList::SelectKey(std::string_view key) {
  // The anchor is set from the whole list, so a game the filter hides is still remembered as the
  // place, though the result is then false.
  for (std::size_t p = 0; p < size(); ++p) {
    if (HasKey(p, key)) {
      anchor_ = p;
      break;
    }
  }
  for (std::size_t i = 0; i < shown_count(); ++i) {
    if (HasKey(ShownPosition(i), key)) {
      cursor_.Select(i);
      return true;
    }
  }
  return false;
}

bool MenuList::JumpToLetter(char letter) {
  const char wanted = Upper(letter);
  const std::size_t count = shown_count();
  // Starts below the highlight and comes back to it last: from row 3 of 5 it tries 4, 0, 1, 2, 3.
  // An empty list never enters the loop, so there is no division by zero.
  for (std::size_t step = 1; step <= count; ++step) {
    const std::size_t i = (cursor_.selected() + step) % count;
    const std::string_view title = TitleAt(ShownPosition(i));
    const std::size_t first = title.find_first_not_of(' ');
    if (first != std::string_view::npos && Upper(title[first]) == wanted) {
      cursor_.Select(i);
      return true;
    }
  }
  return false;
}

bool MenuList::Find(std::string_view text, bool after_current) {
  const std::size_t count = shown_count();
  if (count == 0) return false;
  const std::string wanted = Folded(text);
  // Typing passes over nothing, so step 0 tries the current row first; asking for the next match
  // starts at 1 and reaches the current row only after going round. With no match the highlight
  // stays.
  for (std::size_t step = after_current ? 1 : 0; step <= count; ++step) {
    const std::size_t i = (cursor_.selected() + step) % count;
    if (Folded(TitleAt(ShownPosition(i))).find(wanted) != std::string::npos) {
      cursor_.Select(i);
      return true;
    }
  }
  return false;
}

}  // namespace bramble
