/*
 * Puts together the line that describes a game, its parts joined by a middle dot, and cuts text to
 * a width. Text is held as code page 437 bytes, one for each cell, beside a list of other
 * characters by their offset. Joining two texts shifts those offsets and cutting drops the ones
 * past the cut, so both halves must change together. DetailsLine keeps the bytes of DetailsText
 * and leaves the list out.
 */
#include "menu/details_line.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/code_page.h"
#include "common/cp437.h"
#include "emulator/machines.h"
#include "menu/country_names.h"

namespace bramble {

std::string DumpFlagWords(std::string_view flag) {
  if (flag == "Bad") return "bad dump";
  if (flag == "Translated") return "translated";
  if (flag == "original") return "original";
  return std::string(flag);
}

ShownText DetailsText(const MenuGame& game, std::string_view machine_note, std::string_view remembered) {
  constexpr std::string_view kBetween = " \xFA ";  // a middle dot
  ShownText line;
  const auto add = [&](const ShownText& part) {
    if (part.codes.empty()) return;
    // The dot goes in only between parts that have text, so a game without a company starts with
    // its year and no dot stands alone.
    if (!line.codes.empty()) line.codes += kBetween;
    Append(line, part);
  };
  const auto plain = [](std::string_view text) { return ShownText{std::string(text), {}}; };
  if (game.unknown) {
    add(plain("not in the database"));
  } else if (game.details) {
    add(plain(game.details->company));
    add(plain(game.details->year));
    add(plain(CountryName(game.details->country)));
    add(plain(DumpFlagWords(game.details->flag)));
    add(plain(game.details->remark));
  }
  if (!game.mapper.empty()) add(plain("mapper " + game.mapper));
  // The machine chosen from what starts here, or what is missing, says more
  // than the machine the settings name.
  add(plain(machine_note.empty() ? std::string_view(MachineOfSettings(game.settings)) : machine_note));
  // more_disks leaves out the first disk, hence the 1: one entry there reads "2 disks".
  if (!game.more_disks.empty()) add(plain(std::to_string(game.more_disks.size() + 1) + " disks"));
  add(plain(remembered));
  if (game.rom) {
    ShownText rom = FileNameForScreen(game.rom->path);
    if (!game.rom->member.empty()) {
      rom.codes += ": ";
      Append(rom, FileNameForScreen(game.rom->member));
    }
    add(rom);
  } else {
    add(plain("no ROM in roms/"));
  }
  return line;
}

std::string DetailsLine(const MenuGame& game, std::string_view machine_note, std::string_view remembered) {
  return DetailsText(game, machine_note, remembered).codes;
}

std::string FitToWidth(std::string text, std::size_t width) {
  if (text.size() <= width) return text;
  if (width == 0) return {};
  text.resize(width - 1);
  text += kCutMark;
  return text;
}

ShownText FitToWidth(ShownText text, std::size_t width) {
  if (text.codes.size() <= width) return text;
  text.codes = FitToWidth(std::move(text.codes), width);
  // The cut mark holds the last cell. With width 5 it is at offset 4, so a character at 3 stays
  // and one at 4 goes; left in, it would cover the mark.
  std::erase_if(text.beyond, [&](const auto& glyph) { return glyph.first + 1 >= width; });
  return text;
}

void Append(ShownText& text, const ShownText& more) {
  // The offsets are shifted by the old length, so this must come before the bytes are added: a
  // character at 0 appended to three bytes moves to 3.
  for (const auto& [at, glyph] : more.beyond) text.beyond.emplace_back(text.codes.size() + at, glyph);
  text.codes += more.codes;
}

ShownText FileNameForScreen(std::string_view name) {
  ShownText shown;
  while (!name.empty()) {
    const Utf8Character character = DecodeUtf8(name);
    // At least one byte is taken each time, or a character of length 0 would keep the loop from
    // ending.
    const std::size_t length = std::max<std::size_t>(character.length, 1);
    const std::string_view bytes = name.substr(0, length);
    name.remove_prefix(length);
    if (!character.point || *character.point < 32 || (*character.point >= 127 && *character.point < 160)) {
      shown.codes += '?';
      continue;
    }
    const char32_t point = *character.point;
    if (const std::optional<std::uint8_t> code = Cp437FromUnicode(point)) {
      shown.codes += static_cast<char>(*code);
    } else if (FillsOneCell(point)) {
      // The offset is taken before the "?" is added, so it points at that very cell.
      shown.beyond.emplace_back(shown.codes.size(), point);
      shown.codes += '?';
    } else {
      shown.codes += Utf8ToCodePage437(bytes);
    }
  }
  return shown;
}

}  // namespace bramble
