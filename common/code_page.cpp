#include "common/code_page.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "common/cp437.h"

namespace bramble {
namespace {

// Plain Latin for a character code page 437 lacks, made once.
const icu::Transliterator* LatinLetters() {
  static const std::unique_ptr<icu::Transliterator> latin = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return latin.get();
}

// The code page 437 bytes of a character that has a glyph there, or nothing.
std::optional<std::uint8_t> Glyph(char32_t c) {
  // Control characters have no glyph of their own, whatever their code shows.
  if (c < 0x20 || c == 0x7F) return std::nullopt;
  return Cp437FromUnicode(c);
}

// What stands for a character code page 437 lacks: its plain Latin letters
// where it has glyphs for all of them, else nothing.
std::optional<std::string> Transliterated(char32_t c) {
  // Spacing accents that plain Latin keeps as they are, written as the
  // apostrophe they stand for in names ("DK\u00B4Tronics").
  if (c == 0x00B4 || c == 0x02B9 || c == 0x02CA) return "'";
  const icu::Transliterator* latin = LatinLetters();
  if (latin == nullptr) return std::nullopt;
  icu::UnicodeString text(static_cast<UChar32>(c));
  latin->transliterate(text);
  std::string out;
  for (std::int32_t at = 0; at < text.length();) {
    const UChar32 part = text.char32At(at);
    at += U16_LENGTH(part);
    const std::optional<std::uint8_t> code = Glyph(static_cast<char32_t>(part));
    if (!code) return std::nullopt;
    out += static_cast<char>(*code);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

bool FillsOneCell(char32_t point) {
  const auto c = static_cast<UChar32>(point);
  if (!u_isprint(c) || u_getCombiningClass(c) != 0) return false;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      break;
  }
  const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return false;
  return u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) == 0;
}

std::string Utf8ToCodePage437(std::string_view utf8, std::size_t* unfit) {
  std::string out;
  std::size_t missing = 0;
  while (!utf8.empty()) {
    const Utf8Character character = DecodeUtf8(utf8);
    utf8.remove_prefix(character.length);
    if (!character.point) {
      // A "?" for every byte of a malformed sequence.
      out.append(character.length, '?');
      missing += character.length;
      continue;
    }
    const char32_t c = *character.point;
    if (const std::optional<std::uint8_t> code = Glyph(c)) {
      out += static_cast<char>(*code);
    } else if (c >= 0x20 && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR) {
      // Shows nothing where the text is set: nothing to write.
    } else if (const std::optional<std::string> latin = c >= 0x20 ? Transliterated(c) : std::nullopt) {
      out += *latin;
    } else {
      out += '?';
      ++missing;
    }
  }
  if (unfit != nullptr) *unfit += missing;
  return out;
}

std::string FitField(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

}  // namespace bramble
