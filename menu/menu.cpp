#include "menu/menu.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/key_decoder.h"
#include "rom_scan/cache_file.h"
#include "menu/scan_screen.h"
#include "update/records/records.h"
#include "common/code_page.h"
#include "common/cp437.h"
#include "emulator/machines.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr int kGreen = 2, kLightGrey = 7, kLightGreen = 10, kYellow = 14, kWhite = 15;
constexpr char kDoubleRule = '\xCD', kSingleRule = '\xC4', kPointer = '\x10', kOwnedMark = '\xFB';
constexpr char kUnknownMark = '+';
constexpr char kArrowUp = '\x18', kArrowDown = '\x19';
constexpr int kPointerColumn = 2, kMarkColumn = 3, kTitleColumn = 5;
constexpr std::size_t kLongestSearch = 40;
constexpr std::size_t kTagEnd = 79;  // the column after the last a tag may take

// The countries of the software database, by the codes it writes.
std::string_view CountryName(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"AU", "Australia"}, {"BE", "Belgium"}, {"BR", "Brazil"},    {"CA", "Canada"},
      {"DE", "Germany"},   {"ES", "Spain"},   {"EU", "Europe"},    {"FR", "France"},
      {"GB", "UK"},        {"HK", "Hong Kong"}, {"IT", "Italy"},   {"JP", "Japan"},
      {"KR", "Korea"},     {"KW", "Kuwait"},  {"NL", "Netherlands"}, {"PT", "Portugal"},
      {"RU", "Russia"},    {"SE", "Sweden"},  {"TW", "Taiwan"},    {"UK", "UK"},
      {"US", "USA"},       {"USA", "USA"},
  };
  for (const auto& [known, name] : kNames) {
    if (known == code) return name;
  }
  return code;
}

constexpr std::string_view kPlaceName = "MENUPLAC";
constexpr std::uint32_t kPlaceVersion = 1;

bool IsExtended(std::string_view key, std::uint8_t scan) { return key == ExtendedKey(scan); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A letter or a digit: the keys that jump to a title.
bool IsJumpKey(std::string_view key) {
  if (key.size() != 1) return false;
  const char c = Upper(key[0]);
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One typed character that can stand in a title (code page 437, no control code).
bool IsTextKey(std::string_view key) {
  return key.size() == 1 && static_cast<std::uint8_t>(key[0]) >= 32 && key[0] != 127;
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Upper(c);
  return folded;
}

void Put(TextScreen& screen, int column, int row, int colour, std::string_view text) {
  screen.SetForeground(colour);
  screen.Locate(column, row);
  screen.WriteText(text);
}

// How long an update takes, measured from the question's Yes to the menu
// again: it is most of a minute of text written at the PC's pace, so the
// menu asks before it leaves for one.
std::string UpdateQuestion(std::string_view word) {
  return word == kCatalogueUpdateWord ? "Update from MSX.DAT: about 45 s. Start? (Y/N)"
                            : "Update from UPDATE.DAT: about 45 s. Start? (Y/N)";
}

void DrawTitleBar(TextScreen& screen) {
  const std::string_view name = " MSX game menu ";
  const int left = (kColumns - static_cast<int>(name.size())) / 2;
  Put(screen, 1, 1, kGreen, std::string(kColumns, kDoubleRule));
  Put(screen, left + 1, 1, kWhite, name);
}

void DrawList(TextScreen& screen, const MenuList& list) {
  if (list.size() == 0) {
    Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey,
        "The game database is empty: an update adds the games of its source.");
    return;
  }
  if (list.shown_count() == 0) {
    Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey,
        "You have none of these games in roms/: Tab shows them all.");
    return;
  }
  const MenuCursor& cursor = list.cursor();
  const std::size_t end = std::min(list.shown_count(), cursor.top() + kMenuListRows);
  for (std::size_t i = cursor.top(); i < end; ++i) {
    const MenuGame game = list.Shown(i);
    const int row = kMenuFirstListRow + static_cast<int>(i - cursor.top());
    const bool selected = i == cursor.selected();
    if (selected) Put(screen, kPointerColumn, row, kLightGreen, std::string(1, kPointer));
    if (game.rom) {
      Put(screen, kMarkColumn, row, game.unknown ? kYellow : kLightGreen,
          std::string(1, game.unknown ? kUnknownMark : kOwnedMark));
    }
    // Titles are at most 48 bytes and tags are cut to end before the scroll marks.
    if (!game.title.empty()) Put(screen, kTitleColumn, row, selected ? kWhite : kGreen, game.title);
    if (!game.tag.empty()) {
      Put(screen, kTitleColumn + static_cast<int>(game.title.size()) + 1, row, kLightGrey, game.tag);
    }
  }
  if (cursor.top() > 0) Put(screen, kColumns - 1, kMenuFirstListRow, kLightGreen, {&kArrowUp, 1});
  if (end < list.shown_count()) {
    Put(screen, kColumns - 1, kMenuFirstListRow + kMenuListRows - 1, kLightGreen,
        {&kArrowDown, 1});
  }
}

void DrawStatus(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt) {
  Put(screen, 1, kMenuCountRow - 1, kGreen, std::string(kColumns, kSingleRule));
  if (!prompt.update_word.empty()) {
    Put(screen, 2, kMenuCountRow, kYellow, UpdateQuestion(prompt.update_word));
    return;
  }
  if (!prompt.message.empty()) {
    Put(screen, 2, kMenuCountRow, kYellow, prompt.message);
    return;
  }
  if (prompt.searching) {
    Put(screen, 2, kMenuCountRow, kWhite, "Find: ");
    Put(screen, 8, kMenuCountRow, kYellow, prompt.search + "_");
    if (prompt.not_found) {
      const std::string_view none = "no title holds this";
      Put(screen, kColumns - static_cast<int>(none.size()), kMenuCountRow, kLightGrey, none);
    }
    return;
  }
  const std::size_t total = list.size();
  std::string count =
      std::to_string(list.owned_count()) + " of " + std::to_string(total) + (total == 1 ? " game" : " games");
  if (list.only_owned()) count += "  (only the games I have)";
  Put(screen, 2, kMenuCountRow, kLightGrey, count);
  if (list.shown_count() != 0) {
    const std::string place =
        std::to_string(list.cursor().selected() + 1) + "/" + std::to_string(list.shown_count());
    Put(screen, kColumns - static_cast<int>(place.size()), kMenuCountRow, kLightGrey, place);
  }
}

// The key names stand out in white against their meaning in light grey.
void DrawKeyLine(TextScreen& screen, const MenuPrompt& prompt) {
  using Keys = std::vector<std::pair<std::string_view, std::string_view>>;
  static const Keys kListKeys = {
      {"Enter", " play  "},        {"A-Z,0-9,/", " find  "},  {"Tab", " mine  "},
      {"F1", " update MSX.DAT  "}, {"F2", " UPDATE.DAT  "}, {"Esc", " exit"},
  };
  static const Keys kQuestionKeys = {
      {"Y", " start the update  "},
      {"N", " or any other key: back to the list"},
  };
  static const Keys kSearchKeys = {
      {"Enter/F3", " next match  "},
      {"Backspace", " erase  "},
      {"Tab", " mine  "},
      {"Esc", " close"},
  };
  const Keys& keys = !prompt.update_word.empty() ? kQuestionKeys
                     : prompt.searching            ? kSearchKeys
                                                   : kListKeys;
  std::size_t width = 0;
  for (const auto& [name, meaning] : keys) width += name.size() + meaning.size();
  // Row 25 never scrolls and is not cleared with the window: blank it first.
  Put(screen, 1, kMenuKeyRow, kLightGrey, std::string(kColumns, ' '));
  int column = 1 + (kColumns - static_cast<int>(width)) / 2;
  for (const auto& [name, meaning] : keys) {
    Put(screen, column, kMenuKeyRow, kWhite, name);
    column += static_cast<int>(name.size());
    Put(screen, column, kMenuKeyRow, kLightGrey, meaning);
    column += static_cast<int>(meaning.size());
  }
}

// A file name on a line of its own, as the shell's printf %b reads it back:
// control bytes (a line end among them) and "\" as octal escapes, the rest
// as it is, since the name must reach openMSX byte for byte.
std::string EscapedPath(std::string_view path) {
  std::string line;
  for (const char c : path) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || byte == 127 || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\0%03o", byte);
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

void WriteChosenGame(FileSystem& files, const MenuGame& game, const OwnedRom& rom) {
  // The key goes through the glyphs too: msx.bat may show it on the
  // terminal, where a control byte of a key would act. The settings are
  // escaped as the paths are, so that no byte of theirs can end the line.
  const std::string text = Cp437ToUtf8(TrimTrailingBlanks(game.key)) + "\n" +
                           Cp437ToUtf8(game.title) + "\n" + EscapedPath(rom.path) + "\n" +
                           EscapedPath(rom.member) + "\n" + EscapedPath(game.settings) + "\n";
  // A new file put in place: a link planted there is replaced, not followed.
  auto file = files.Open(kChosenGamePath, OpenMode::Renew);
  file->WriteAt(0, TextBytes(text));
  file->Close();
}

struct Place {
  std::string key;
  bool only_owned = false;
};

std::optional<Place> ReadPlace(FileSystem& files) {
  const std::optional<std::string> bytes = ReadWholeFile(files, kMenuPlacePath, 4096);
  if (!bytes) return std::nullopt;
  const std::optional<std::string> contents = UnsealCache(*bytes, kPlaceName, kPlaceVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  Place place;
  place.key = reader.Text();
  place.only_owned = reader.U8() != 0;
  if (!reader.done()) return std::nullopt;
  return place;
}

// Losing the place is no reason to lose the user's choice: a failed write is let go.
void WritePlace(FileSystem& files, const MenuList& list) {
  CacheWriter writer;
  writer.Text(list.place_key());
  writer.U8(list.only_owned() ? 1 : 0);
  WriteWholeFile(files, kMenuPlacePath, SealCache(kPlaceName, kPlaceVersion, writer.bytes()));
}

std::string NoRomMessage(const MenuGame& game) {
  std::string name = game.title.empty() ? TrimTrailingBlanks(game.key) : game.title;
  if (name.size() > kTitleSize) name.resize(kTitleSize);
  return "No ROM of " + name + " in roms/.";
}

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
  screen.SetBackground(0);
  screen.SetForeground(kLightGrey);
  screen.Clear();
  DrawTitleBar(screen);
  Put(screen, kTitleColumn, kMenuFirstListRow, kLightGrey, "Looking for your games in roms/ ...");
  console.Flush();
  ScanScreen progress(screen, console);
  OwnedGames owned = FindOwnedGames(files, DatabaseKeys(database), nullptr, &progress);
  std::vector<DumpDetails> details;
  if (const std::optional<std::string> bytes = ReadWholeFile(files, kDumpDetailsPath)) {
    if (std::optional<std::vector<DumpDetails>> decoded = DecodeDumpDetails(*bytes)) details = std::move(*decoded);
  }
  return MenuList(std::move(database), std::move(owned), std::move(details));
}

// What each key does: the keys that act everywhere, then those of the search
// line while it is open, or else those of the list.
class MenuKeys {
 public:
  MenuKeys(MenuList& list, FileSystem& files) : list_(list), files_(files) {}

  const MenuPrompt& prompt() const { return prompt_; }

  // The command word the key chooses, or nothing while the menu stays.
  std::optional<std::string> Handle(std::string_view key) {
    prompt_.message.clear();
    if (!prompt_.update_word.empty()) return AnswerKey(key);
    // An update is asked for first, from the list and from the search line.
    if (IsExtended(key, scan::kF1) || IsExtended(key, scan::kF2)) {
      prompt_.update_word = IsExtended(key, scan::kF1) ? kCatalogueUpdateWord : kUpdateFileWord;
      return std::nullopt;
    }
    if (key == "\t" || IsExtended(key, scan::kF4)) {
      list_.SetOnlyOwned(!list_.only_owned());
      return std::nullopt;
    }
    if (prompt_.searching) {
      SearchKey(key);
      return std::nullopt;
    }
    return ListKey(key);
  }

 private:
  // Y starts the update; any other key leaves the question and does nothing else.
  std::optional<std::string> AnswerKey(std::string_view key) {
    std::string word = std::exchange(prompt_.update_word, {});
    if (key == "y" || key == "Y") return word;
    return std::nullopt;
  }

  void SearchKey(std::string_view key) {
    if (key == "\x1b") {
      prompt_.searching = false;
    } else if (key == "\r" || IsExtended(key, scan::kF3)) {
      prompt_.not_found = !list_.Find(prompt_.search, true);
    } else if (key == "\b") {
      if (!prompt_.search.empty()) prompt_.search.pop_back();
      prompt_.not_found = false;
    } else if (IsTextKey(key)) {
      if (prompt_.search.size() < kLongestSearch) prompt_.search += key;
      prompt_.not_found = !list_.Find(prompt_.search, false);
    } else {
      list_.Move(key);
    }
  }

  std::optional<std::string> ListKey(std::string_view key) {
    if (key == "\x1b") return std::string(kExitWord);
    if (key == "\r") return Play();
    if (key == "/") {
      prompt_.searching = true;
      prompt_.search.clear();
      prompt_.not_found = false;
    } else if (IsExtended(key, scan::kF3)) {
      // The search line again with the text of the last search, at its next match.
      prompt_.searching = true;
      prompt_.not_found = !prompt_.search.empty() && !list_.Find(prompt_.search, true);
    } else if (IsJumpKey(key)) {
      list_.JumpToLetter(key[0]);
    } else {
      list_.Move(key);
    }
    return std::nullopt;
  }

  std::optional<std::string> Play() {
    const std::optional<MenuGame> game = list_.selected();
    if (!game) return std::nullopt;
    if (!game->rom) {
      prompt_.message = NoRomMessage(*game);
      return std::nullopt;
    }
    WriteChosenGame(files_, *game, *game->rom);
    return std::string(kEmulatorWord);
  }

  MenuList& list_;
  FileSystem& files_;
  MenuPrompt prompt_;
};

}  // namespace

MenuDatabase::MenuDatabase(std::string bytes) : bytes_(std::move(bytes)) {
  bytes_.resize(WholeRecordCount(bytes_.size(), kGameRecordSize) * kGameRecordSize);
}

MenuDatabase MenuDatabase::Read(FileSystem& files) {
  // Read, not mapped: the bytes are held here once, and a mapping read
  // through would hold the file's pages besides them.
  const std::unique_ptr<Folder> system = files.OpenFolder(kSystemDirectory);
  std::unique_ptr<File> file;
  try {
    file = system->OpenToRead(std::string(std::string_view(kDatabasePath).substr(sizeof kSystemDirectory)));
  } catch (const Failure& failure) {
    // No database yet: nothing to list, and the menu does not create one.
    if (failure.text() == ErrorText::FileNotFound) return {};
    throw;
  }
  const std::uint64_t count = WholeRecordCount(file->Length(), kGameRecordSize);
  std::string bytes(static_cast<std::size_t>(count * kGameRecordSize), '\0');
  file->ReadAt(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  file->Close();
  return MenuDatabase(std::move(bytes));
}

std::string_view MenuDatabase::Title(std::size_t i) const {
  std::string_view title = Record(i).substr(kTitleOffset, kTitleSize);
  const std::size_t last = title.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : title.substr(0, last + 1);
}

std::vector<MenuGame> ReadMenuGames(FileSystem& files) {
  const MenuDatabase database = MenuDatabase::Read(files);
  std::vector<MenuGame> games;
  games.reserve(database.size());
  for (std::size_t i = 0; i < database.size(); ++i) {
    games.push_back({std::string(database.Key(i)), std::string(database.Title(i)), {}, {},
                     std::string(database.Settings(i)), false, std::nullopt});
  }
  return games;
}

MenuGame UnknownGame(const UnknownRom& rom) {
  UnknownRomFields fields = FieldsOfUnknownRom(rom);
  MenuGame game;
  game.key = std::move(fields.key);
  game.title = std::move(fields.title);
  game.rom = rom.rom;
  game.settings = std::move(fields.settings);
  game.unknown = true;
  return game;
}

namespace {

// The tags of one group of games that carry the same title.
void TagGroup(std::vector<MenuGame>& games, const std::vector<std::size_t>& group) {
  using Field = std::string DumpDetails::*;
  const auto value = [&](std::size_t game, Field field) -> std::string_view {
    const std::optional<DumpDetails>& details = games[game].details;
    return details ? std::string_view((*details).*field) : std::string_view();
  };
  // Two games of `some` that have details hold different values; a game the
  // file knows nothing of differs in none.
  const auto differs = [&](const std::vector<std::size_t>& some, Field field) {
    std::optional<std::string_view> seen;
    for (const std::size_t g : some) {
      if (!games[g].details) continue;
      if (!seen) {
        seen = value(g, field);
      } else if (value(g, field) != *seen) {
        return true;
      }
    }
    return false;
  };
  const auto add = [](std::string& text, std::string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += ' ';
    text += part;
  };
  // Country, year and company where they differ in the group.
  std::vector<std::string> texts(group.size());
  for (const Field field : {&DumpDetails::country, &DumpDetails::year, &DumpDetails::company}) {
    if (!differs(group, field)) continue;
    for (std::size_t i = 0; i < group.size(); ++i) add(texts[i], value(group[i], field));
  }
  // Among the games those leave alike, the remark where it differs, then
  // the key, which always does.
  for (const bool by_key : {false, true}) {
    std::unordered_map<std::string, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < group.size(); ++i) alike[texts[i]].push_back(i);
    for (auto& [text, members] : alike) {
      if (members.size() < 2 && !text.empty()) continue;
      std::vector<std::size_t> those;
      for (const std::size_t i : members) those.push_back(group[i]);
      if (!by_key && !differs(those, &DumpDetails::remark)) continue;
      for (const std::size_t i : members) {
        add(texts[i], by_key ? std::string_view(games[group[i]].key).substr(0, 8)
                             : value(group[i], &DumpDetails::remark));
      }
    }
  }
  // Column 5 to 78, a blank between the title and the tag.
  std::vector<std::string> shown(group.size());
  std::vector<std::size_t> kept(group.size(), 0);  // the length a cut tag keeps, 0 for one not cut
  std::unordered_map<std::string, std::size_t> times_shown;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const std::size_t room = kTagEnd - kTitleColumn - games[group[i]].title.size() - 1;
    shown[i] = texts[i];
    if (shown[i].size() + 2 > room) {
      kept[i] = room > 10 ? room - 2 : 8;
      shown[i] = TrimTrailingBlanks(shown[i].substr(0, kept[i]));
    }
    ++times_shown[shown[i]];
  }
  // A cut that leaves two tags alike (remarks that differ only past the
  // room) would tell nothing apart: such a tag ends in the key instead.
  constexpr std::size_t kKeyPrefix = 8;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (kept[i] == 0 || times_shown[shown[i]] < 2) continue;
    const std::string key = std::string(games[group[i]].key).substr(0, kKeyPrefix);
    shown[i] = kept[i] > kKeyPrefix + 1
                   ? TrimTrailingBlanks(texts[i].substr(0, kept[i] - kKeyPrefix - 1)) + " " + key
                   : key;
  }
  for (std::size_t i = 0; i < group.size(); ++i) games[group[i]].tag = "[" + shown[i] + "]";
}

}  // namespace

void TagRepeatedTitles(std::vector<MenuGame>& games) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> carried;
  for (std::size_t i = 0; i < games.size(); ++i) carried[games[i].title].push_back(i);
  for (MenuGame& game : games) game.tag.clear();
  for (const auto& [title, group] : carried) {
    if (group.size() > 1) TagGroup(games, group);
  }
}

std::string DetailsLine(const MenuGame& game) {
  constexpr std::string_view kBetween = " \xFA ";  // a middle dot
  std::string line;
  const auto add = [&](std::string_view part) {
    if (part.empty()) return;
    if (!line.empty()) line += kBetween;
    line += part;
  };
  if (game.unknown) {
    add("not in the database");
  } else if (game.details) {
    add(game.details->company);
    add(game.details->year);
    add(CountryName(game.details->country));
  }
  add(MachineOfSettings(game.settings));
  if (game.rom) {
    // The names are the file system's bytes, UTF-8 as a rule: shown in code
    // page 437 as the file-name titles are, not byte by byte.
    const std::string path = Utf8ToCodePage437(game.rom->path);
    add(game.rom->member.empty() ? path : path + ": " + Utf8ToCodePage437(game.rom->member));
  } else {
    add("no ROM in roms/");
  }
  return line;
}

bool MenuCursor::Move(std::string_view key) {
  if (key.size() != 2 || key[0] != '\0') return false;
  const std::size_t last = count_ == 0 ? 0 : count_ - 1;
  switch (static_cast<std::uint8_t>(key[1])) {
    case scan::kUp: selected_ = selected_ == 0 ? 0 : selected_ - 1; break;
    case scan::kDown: selected_ = std::min(selected_ + 1, last); break;
    case scan::kPageUp: selected_ = selected_ > page_ ? selected_ - page_ : 0; break;
    case scan::kPageDown: selected_ = std::min(selected_ + page_, last); break;
    case scan::kHome: selected_ = 0; break;
    case scan::kEnd: selected_ = last; break;
    default: return false;
  }
  Scroll();
  return true;
}

void MenuCursor::Select(std::size_t index) {
  selected_ = count_ == 0 ? 0 : std::min(index, count_ - 1);
  Scroll();
}

void MenuCursor::Scroll() {
  if (selected_ < top_) top_ = selected_;
  if (selected_ >= top_ + page_) top_ = selected_ + 1 - page_;
}

namespace {

// The update's title order for a game that is no record: its title padded
// as the record would hold it.
GameRecord TitleRecord(std::string_view title) {
  return GameRecord::From(std::string(kKeySize, ' '), FitField(title, kTitleSize), "000");
}

std::string NormalSha1(std::string_view key) {
  std::string sha1 = TrimTrailingBlanks(key);
  for (char& c : sha1) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return sha1;
}

}  // namespace

MenuList::MenuList(MenuDatabase database, OwnedGames owned, std::vector<DumpDetails> details)
    : database_(std::move(database)),
      owned_{std::move(owned.owned), {}},
      details_(std::move(details)),
      cursor_(0, kMenuListRows) {
  unknown_.reserve(owned.unknown.size());
  for (const UnknownRom& rom : owned.unknown) unknown_.push_back(UnknownGame(rom));
  std::vector<GameRecord> unknown_titles;
  for (const MenuGame& game : unknown_) unknown_titles.push_back(TitleRecord(game.title));
  std::vector<std::size_t> order(unknown_.size());
  for (std::size_t u = 0; u < order.size(); ++u) order[u] = u;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return TitleGreater(unknown_titles[b].span(), unknown_titles[a].span());
  });
  std::vector<MenuGame> sorted;
  sorted.reserve(order.size());
  for (const std::size_t u : order) sorted.push_back(std::move(unknown_[u]));
  unknown_ = std::move(sorted);
  // Each before the first database game whose title orders after its own.
  std::size_t record = 0;
  for (std::size_t u = 0; u < unknown_.size(); ++u) {
    const GameRecord title = TitleRecord(unknown_[u].title);
    while (record < database_.size() &&
           !TitleGreater(TitleRecord(database_.Title(record)).span(), title.span())) {
      ++record;
    }
    unknown_positions_.push_back(record + u);
  }
  for (std::size_t i = 0; i < details_.size(); ++i) details_by_sha1_.emplace(details_[i].sha1, i);
  TagRepeats();
  cursor_ = MenuCursor(size(), kMenuListRows);
}

MenuList::Place MenuList::Locate(std::size_t position) const {
  const auto at = std::lower_bound(unknown_positions_.begin(), unknown_positions_.end(), position);
  const auto before = static_cast<std::size_t>(at - unknown_positions_.begin());
  if (at != unknown_positions_.end() && *at == position) return {true, before};
  return {false, position - before};
}

std::string_view MenuList::TitleAt(std::size_t position) const {
  const Place place = Locate(position);
  return place.unknown ? std::string_view(unknown_[place.index].title) : database_.Title(place.index);
}

std::string_view MenuList::KeyAt(std::size_t position) const {
  const Place place = Locate(position);
  return place.unknown ? std::string_view(unknown_[place.index].key) : database_.Key(place.index);
}

bool MenuList::OwnedAt(std::size_t position) const {
  const Place place = Locate(position);
  return place.unknown || owned_.RomOf(place.index) != nullptr;
}

MenuGame MenuList::GameAt(std::size_t position) const {
  const Place place = Locate(position);
  MenuGame game;
  if (place.unknown) {
    game = unknown_[place.index];
  } else {
    game.key = database_.Key(place.index);
    game.title = database_.Title(place.index);
    game.settings = database_.Settings(place.index);
    if (const OwnedRom* rom = owned_.RomOf(place.index)) game.rom = *rom;
  }
  if (!details_by_sha1_.empty()) {
    const auto found = details_by_sha1_.find(NormalSha1(game.key));
    if (found != details_by_sha1_.end()) game.details = details_[found->second];
  }
  if (const auto tag = tags_.find(position); tag != tags_.end()) game.tag = tag->second;
  return game;
}

// Repeated titles are found in the list put in title order by positions
// alone, so that no copy of a title is made: a sorted database needs no
// sorting for it.
void MenuList::TagRepeats() {
  std::vector<std::uint32_t> order(size());
  for (std::size_t p = 0; p < order.size(); ++p) order[p] = static_cast<std::uint32_t>(p);
  const auto before = [&](std::uint32_t a, std::uint32_t b) { return TitleAt(a) < TitleAt(b); };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  for (std::size_t first = 0; first < order.size();) {
    std::size_t end = first + 1;
    while (end < order.size() && TitleAt(order[end]) == TitleAt(order[first])) ++end;
    if (end - first > 1) {
      std::vector<MenuGame> group;
      for (std::size_t i = first; i < end; ++i) group.push_back(GameAt(order[i]));
      TagRepeatedTitles(group);
      for (std::size_t i = first; i < end; ++i) tags_[order[i]] = std::move(group[i - first].tag);
    }
    first = end;
  }
}

std::optional<MenuGame> MenuList::selected() const {
  if (shown_count() == 0) return std::nullopt;
  return Shown(cursor_.selected());
}

std::string MenuList::place_key() const {
  if (shown_count() != 0) return std::string(KeyAt(ShownPosition(cursor_.selected())));
  return anchor_ < size() ? std::string(KeyAt(anchor_)) : std::string();
}

void MenuList::SetOnlyOwned(bool only) {
  if (only == only_owned_) return;
  if (shown_count() != 0) anchor_ = ShownPosition(cursor_.selected());
  only_owned_ = only;
  owned_positions_.clear();
  if (only) {
    for (std::size_t p = 0; p < size(); ++p) {
      if (OwnedAt(p)) owned_positions_.push_back(p);
    }
  }
  owned_positions_.shrink_to_fit();
  cursor_ = MenuCursor(shown_count(), kMenuListRows);
  SelectFrom(anchor_);
}

void MenuList::SelectFrom(std::size_t position) {
  if (!only_owned_) {
    cursor_.Select(position);
    return;
  }
  const auto at = std::lower_bound(owned_positions_.begin(), owned_positions_.end(), position);
  cursor_.Select(static_cast<std::size_t>(at - owned_positions_.begin()));
}

bool MenuList::SelectKey(std::string_view key) {
  for (std::size_t p = 0; p < size(); ++p) {
    if (KeyAt(p) == key) {
      anchor_ = p;
      break;
    }
  }
  for (std::size_t i = 0; i < shown_count(); ++i) {
    if (KeyAt(ShownPosition(i)) == key) {
      cursor_.Select(i);
      return true;
    }
  }
  return false;
}

bool MenuList::JumpToLetter(char letter) {
  const char wanted = Upper(letter);
  const std::size_t count = shown_count();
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
  for (std::size_t step = after_current ? 1 : 0; step <= count; ++step) {
    const std::size_t i = (cursor_.selected() + step) % count;
    if (Folded(TitleAt(ShownPosition(i))).find(wanted) != std::string::npos) {
      cursor_.Select(i);
      return true;
    }
  }
  return false;
}

void DrawMenu(TextScreen& screen, const MenuList& list, const MenuPrompt& prompt) {
  screen.SetBackground(0);
  screen.SetForeground(kLightGrey);
  screen.Clear();
  DrawTitleBar(screen);
  if (const std::optional<MenuGame> game = list.selected()) {
    std::string line = DetailsLine(*game);
    if (line.size() > kColumns - 2) line.resize(kColumns - 2);
    Put(screen, 2, kMenuDetailsRow, kLightGrey, line);
  }
  DrawList(screen, list);
  DrawStatus(screen, list, prompt);
  DrawKeyLine(screen, prompt);
  screen.SetForeground(kLightGrey);
  screen.Locate(1, kMenuCountRow);
}

std::string RunMenu(TextScreen& screen, Console& console, FileSystem& files) {
  MenuList list = LoadList(screen, console, files);
  if (const std::optional<Place> place = ReadPlace(files)) {
    list.SetOnlyOwned(place->only_owned);
    list.SelectKey(place->key);
  }
  MenuKeys keys(list, files);
  for (;;) {
    DrawMenu(screen, list, keys.prompt());
    console.Flush();
    std::string key;
    while ((key = console.PollKey()).empty()) console.IdleUntilKey();
    if (const std::optional<std::string> word = keys.Handle(key)) {
      WritePlace(files, list);
      WriteControlWord(files, *word, OpenMode::Renew);
      return *word;
    }
  }
}

}  // namespace bramble
