#include "menu/menu_files.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/cp437.h"
#include "menu/game_machines.h"
#include "rom_scan/cache_file.h"
#include "rom_scan/sha1.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

constexpr std::string_view kPlaceName = "MENUPLAC";
constexpr std::uint32_t kPlaceVersion = 1;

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

// The medium's word on the "media" line.
std::string_view MediaWord(machines::Media media) {
  switch (media) {
    case machines::Media::Disk:
      return "disk";
    case machines::Media::Tape:
      return "tape";
    case machines::Media::Cartridge:
      break;
  }
  return "cartridge";
}

}  // namespace

std::string MediaLines(const MenuGame& game, const machines::MachineChoice& choice) {
  const machines::Media media = MediaOfGame(game);
  // A cartridge with no machine chosen needs no more than the five lines.
  if (media == machines::Media::Cartridge && !choice.found()) return {};
  std::string lines = "media " + std::string(MediaWord(media)) + "\n";
  if (choice.found()) {
    lines += "machine " + EscapedPath(choice.machine) + "\n";
    if (!choice.extension.empty()) lines += "extension " + EscapedPath(choice.extension) + "\n";
  }
  for (const OwnedRom& disk : game.more_disks) {
    lines += "disk " + EscapedPath(disk.path) + "\t" + EscapedPath(disk.member) + "\n";
  }
  return lines;
}

void WriteChosenGame(FileSystem& files, const MenuGame& game, const OwnedRom& rom,
                     const machines::MachineChoice& choice, bool resume) {
  // The key goes through the glyphs too: msx.bat may show it on the
  // terminal, where a control byte of a key would act. The settings are
  // escaped as the paths are, so that no byte of theirs can end the line.
  // Then what msx.bat checks the ROM against before openMSX gets it: the
  // member's index in its zip and the SHA1 the game was matched by (the key,
  // in lower case: the scan's).
  std::string sha1 = TrimTrailingBlanks(game.key);
  for (char& c : sha1) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!IsSha1Hex(sha1)) sha1.clear();
  const std::string index = rom.member.empty() ? std::string() : std::to_string(rom.index);
  const std::string text = Cp437ToUtf8(TrimTrailingBlanks(game.key)) + "\n" + Cp437ToUtf8(game.title) + "\n" +
                           EscapedPath(rom.path) + "\n" + EscapedPath(rom.member) + "\n" +
                           EscapedPath(game.settings) + "\n" + index + "\n" + sha1 + "\n" +
                           MediaLines(game, choice) + (resume ? "continue\n" : "");
  // A new file put in place: a link planted there is replaced, not followed.
  auto file = files.Open(kChosenGamePath, OpenMode::Renew);
  file->WriteAt(0, TextBytes(text));
  file->Close();
}

std::optional<MenuPlace> ReadPlace(FileSystem& files) {
  const std::optional<std::string> bytes = ReadWholeFile(files, kMenuPlacePath, 4096);
  if (!bytes) return std::nullopt;
  const std::optional<std::string_view> contents = UnsealCache(*bytes, kPlaceName, kPlaceVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  MenuPlace place;
  place.key = reader.Text();
  place.only_owned = reader.U8() != 0;
  if (!reader.done()) return std::nullopt;
  return place;
}

void WritePlace(FileSystem& files, const MenuList& list) {
  CacheWriter writer;
  writer.Text(list.place_key());
  writer.U8(list.only_owned() ? 1 : 0);
  WriteWholeFile(files, kMenuPlacePath, SealCache(kPlaceName, kPlaceVersion, writer.bytes()));
}

}  // namespace bramble
