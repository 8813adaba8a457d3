/*
 * Draws a full-screen list of games, reads keys and writes the user's choice to files. RunMenu
 * loads the list once through ReadMenuGames, then loops: DrawMenu repaints the screen from the
 * list and the MenuCursor, and the next key either ends the menu or goes to MenuCursor::Move. The
 * cursor holds positions only, so it must be built with the size of the same list that is indexed
 * with it. For a chosen game the game file is written before the control word.
 */
#include "demo/menu.h"

#include <algorithm>
#include <cstdint>

#include "common/control_file.h"
#include "common/failure.h"
#include "update/records/records.h"
#include "common/cp437.h"
#include "update/screen/effects.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

// PC scan codes of the extended keys the menu knows.
constexpr char kUp = 72, kDown = 80, kPageUp = 73, kPageDown = 81, kHome = 71, kEnd = 79;
constexpr char kF1 = 59, kF2 = 60;

constexpr int kGreen = 2, kLightGrey = 7, kLightGreen = 10, kWhite = 15;
constexpr char kDoubleRule = '\xCD', kSingleRule = '\xC4', kPointer = '\x10';
constexpr char kArrowUp = '\x18', kArrowDown = '\x19';
constexpr int kTitleColumn = 5;

// An extended key arrives as two bytes, a zero and the scan code, the form that Move takes apart
// too.
bool IsExtended(std::string_view key, char scan) {
  return key == ExtendedKey(static_cast<std::uint8_t>(scan));
}

void Put(TextScreen& screen, int row, int column, int colour, std::string_view text) {
  screen.SetForeground(colour);
  screen.Locate(row, column);
  screen.WriteText(text);
}

void DrawTitleBar(TextScreen& screen) {
  const std::string_view name = " MSX game menu ";
  // With 80 columns and a name of 15, left is 32: the name starts in column 33 and covers the rule
  // there.
  const int left = (kColumns - static_cast<int>(name.size())) / 2;
  Put(screen, 1, 1, kGreen, std::string(kColumns, kDoubleRule));
  Put(screen, 1, left + 1, kWhite, name);
}

void DrawList(TextScreen& screen, const std::vector<MenuGame>& games, const MenuCursor& cursor) {
  if (games.empty()) {
    Put(screen, kMenuFirstListRow, kTitleColumn, kLightGrey,
        "The game database is empty: an update adds the games of its source.");
    return;
  }
  // With 45 games and top 25 the end is 45; a list shorter than a page ends at its own size, so
  // games[i] stays in range.
  const std::size_t end = std::min(games.size(), cursor.top() + kMenuListRows);
  for (std::size_t i = cursor.top(); i < end; ++i) {
    const int row = kMenuFirstListRow + static_cast<int>(i - cursor.top());
    const bool selected = i == cursor.selected();
    if (selected) Put(screen, row, kTitleColumn - 2, kLightGreen, std::string(1, kPointer));
    // Titles are at most 48 bytes, so they never reach the scroll marks.
    if (!games[i].title.empty()) {
      Put(screen, row, kTitleColumn, selected ? kWhite : kGreen, games[i].title);
    }
  }
  if (cursor.top() > 0) Put(screen, kMenuFirstListRow, kColumns - 1, kLightGreen, {&kArrowUp, 1});
  if (end < games.size()) {
    Put(screen, kMenuFirstListRow + kMenuListRows - 1, kColumns - 1, kLightGreen,
        {&kArrowDown, 1});
  }
}

void DrawStatus(TextScreen& screen, const std::vector<MenuGame>& games, const MenuCursor& cursor) {
  Put(screen, kMenuCountRow - 1, 1, kGreen, std::string(kColumns, kSingleRule));
  const std::string count =
      std::to_string(games.size()) + (games.size() == 1 ? " game" : " games");
  Put(screen, kMenuCountRow, 2, kLightGrey, count);
  if (!games.empty()) {
    const std::string place = std::to_string(cursor.selected() + 1) + "/" +
                              std::to_string(games.size());
    // Right-aligned with the last column left blank: "44/45" has 5 characters and starts at column
    // 75 of 80.
    Put(screen, kMenuCountRow, kColumns - static_cast<int>(place.size()), kLightGrey, place);
  }
}

// The key names stand out in white against their meaning in light grey.
void DrawKeyLine(TextScreen& screen) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Enter", " play  "},
      {"F1/1", " update from MSX.DAT  "},
      {"F2/2", " update from UPDATE.DAT  "},
      {"Esc", " exit"},
  };
  std::size_t width = 0;
  for (const auto& [name, meaning] : kKeys) width += name.size() + meaning.size();
  // Row 25 never scrolls and is not cleared with the window: blank it first.
  Put(screen, kMenuKeyRow, 1, kLightGrey, std::string(kColumns, ' '));
  // The pairs add up to 75 characters, so the line starts at column 1 + 5 / 2 = 3.
  int column = 1 + (kColumns - static_cast<int>(width)) / 2;
  for (const auto& [name, meaning] : kKeys) {
    Put(screen, kMenuKeyRow, column, kWhite, name);
    column += static_cast<int>(name.size());
    Put(screen, kMenuKeyRow, column, kLightGrey, meaning);
    column += static_cast<int>(meaning.size());
  }
}

// Each byte becomes one to three UTF-8 bytes by the size of its code point: 0x82 is U+00E9, which
// gives 0xC0 | 3 and 0x80 | 0x29, so C3 A9. No glyph of the code page lies above U+FFFF, so a
// four-byte form is not needed.
std::string CodePage437ToUtf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const char32_t point = Cp437Glyph(static_cast<std::uint8_t>(c));
    if (point < 0x80) {
      utf8 += static_cast<char>(point);
    } else if (point < 0x800) {
      utf8 += static_cast<char>(0xC0 | (point >> 6));
      utf8 += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (point >> 12));
      utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return utf8;
}

void WriteChosenGame(FileSystem& files, const MenuGame& game) {
  // The key goes through the glyphs too: msx.bat may show it on the
  // terminal, where a control byte of a key would act.
  const std::string text =
      CodePage437ToUtf8(TrimTrailingBlanks(game.key)) + "\n" + CodePage437ToUtf8(game.title) + "\n";
  auto file = files.Open(kChosenGamePath, OpenMode::Replace);
  file->WriteAt(0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  file->Close();
}

}  // namespace

std::vector<MenuGame> ReadMenuGames(FileSystem& files) {
  std::unique_ptr<File> file;
  try {
    file = files.Open(kDatabasePath, OpenMode::Read);
  } catch (const Failure& failure) {
    // No database yet: nothing to list, and the menu does not create one.
    if (failure.text() == ErrorText::FileNotFound) return {};
    throw;
  }
  const std::uint64_t count = WholeRecordCount(file->Length(), kGameRecordSize);
  std::vector<MenuGame> games;
  games.reserve(count);
  // Record numbers start at 1, not 0.
  for (std::uint64_t n = 1; n <= count; ++n) {
    const auto record = ReadRecordAs<GameRecord>(*file, n);
    games.push_back({std::string(record.key()), TrimTrailingBlanks(record.title())});
  }
  file->Close();
  return games;
}

bool MenuCursor::Move(std::string_view key) {
  if (key.size() != 2 || key[0] != '\0') return false;
  // An empty list keeps 0 as its only position, since count_ - 1 would wrap round.
  const std::size_t last = count_ == 0 ? 0 : count_ - 1;
  switch (key[1]) {
    case kUp: selected_ = selected_ == 0 ? 0 : selected_ - 1; break;
    case kDown: selected_ = std::min(selected_ + 1, last); break;
    // Compared before subtracting because the values are unsigned: from 44 a page of 20 leads to
    // 24, from 4 to 0.
    case kPageUp: selected_ = selected_ > page_ ? selected_ - page_ : 0; break;
    case kPageDown: selected_ = std::min(selected_ + page_, last); break;
    case kHome: selected_ = 0; break;
    case kEnd: selected_ = last; break;
    default: return false;
  }
  // Scrolls only as far as needed to show the selection: with a page of 20, moving from 19 to 20
  // makes top_ 1, and End among 45 games makes it 25.
  if (selected_ < top_) top_ = selected_;
  if (selected_ >= top_ + page_) top_ = selected_ + 1 - page_;
  return true;
}

void DrawMenu(TextScreen& screen, const std::vector<MenuGame>& games, const MenuCursor& cursor) {
  screen.SetBackground(0);
  screen.SetForeground(kLightGrey);
  screen.Clear();
  DrawTitleBar(screen);
  DrawList(screen, games, cursor);
  DrawStatus(screen, games, cursor);
  DrawKeyLine(screen);
  screen.SetForeground(kLightGrey);
  screen.Locate(kMenuCountRow, 1);
}

std::string RunMenu(TextScreen& screen, Console& console, FileSystem& files) {
  const std::vector<MenuGame> games = ReadMenuGames(files);
  MenuCursor cursor(games.size(), kMenuListRows);
  for (;;) {
    DrawMenu(screen, games, cursor);
    console.Flush();
    std::string key;
    while ((key = console.PollKey()).empty()) console.IdleUntilKey();

    std::string word;
    // Enter on an empty list fails this test and ends up in Move, which refuses it, so an empty
    // games is never indexed.
    if (key == "\r" && !games.empty()) {
      // A Failure thrown here skips WriteControlWord, so "msx" is never left without its game.
      WriteChosenGame(files, games[cursor.selected()]);
      word = "msx";
    } else if (key == "1" || IsExtended(key, kF1)) {
      word = "update 1";
    } else if (key == "2" || IsExtended(key, kF2)) {
      word = "update 2";
    } else if (key == "\x1b") {
      word = "exit";
    } else {
      // The result is not needed: a key without meaning just leads to another repaint and wait.
      cursor.Move(key);
      continue;
    }
    WriteControlWord(files, word);
    return word;
  }
}

}  // namespace bramble
