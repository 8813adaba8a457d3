#include "data_tool/demo_data.h"

#include <expat.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/cp437.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Line breaks and tabs become blanks; blanks around the text go.
std::string NormaliseTitle(std::string text) {
  for (char& c : text) {
    if (IsXmlBlank(c)) c = ' ';
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Follows expat through the document, keeping the stack of open elements and
// the direct character data of each; only <title>, <dump> and <hash> matter.
class SoftwareDatabaseReader {
 public:
  SoftwareDatabaseReader() : parser_(XML_ParserCreate("UTF-8")) {
    if (parser_ == nullptr) throw DemoDataError("out of memory for the XML parser");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser_, &OnText);
    XML_SetSkippedEntityHandler(parser_, &OnSkippedEntity);
  }
  ~SoftwareDatabaseReader() { XML_ParserFree(parser_); }
  SoftwareDatabaseReader(const SoftwareDatabaseReader&) = delete;
  SoftwareDatabaseReader& operator=(const SoftwareDatabaseReader&) = delete;

  std::vector<SoftwareDump> Read(std::string_view xml) {
    // In pieces, since expat takes a length of type int.
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t at = 0;
    do {
      const std::size_t size = std::min(kPiece, xml.size() - at);
      const bool last = at + size == xml.size();
      if (XML_Parse(parser_, xml.data() + at, static_cast<int>(size), last ? 1 : 0) != XML_STATUS_OK) {
        const std::string what = error_.empty() ? XML_ErrorString(XML_GetErrorCode(parser_)) : error_;
        throw DemoDataError(what + " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)));
      }
      at += size;
    } while (at < xml.size());
    return std::move(dumps_);
  }

 private:
  struct Open {
    std::string name;
    std::string text;
  };

  static void OnStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<SoftwareDatabaseReader*>(self)->StartElement(name);
  }
  static void OnEnd(void* self, const XML_Char*) { static_cast<SoftwareDatabaseReader*>(self)->EndElement(); }
  static void OnText(void* self, const XML_Char* text, int length) {
    auto& reader = *static_cast<SoftwareDatabaseReader*>(self);
    if (!reader.open_.empty()) reader.open_.back().text.append(text, static_cast<std::size_t>(length));
  }
  // An entity the document does not define (expat lets one pass when the
  // document has a DTD it does not read): a title would silently lose it.
  static void OnSkippedEntity(void* self, const XML_Char* name, int) {
    auto& reader = *static_cast<SoftwareDatabaseReader*>(self);
    reader.error_ = std::string("undefined entity &") + name + ";";
    XML_StopParser(reader.parser_, XML_FALSE);
  }

  bool Inside(std::string_view name) const {
    return std::any_of(open_.begin(), open_.end(), [&](const Open& o) { return o.name == name; });
  }

  void StartElement(std::string name) {
    if (name == "software") {
      software_ = {};
      dumps_of_software_.clear();
    } else if (name == "dump") {
      hash_.clear();
      remark_.clear();
    }
    open_.push_back({std::move(name), {}});
  }

  // The field of the software that a child element of <software> gives.
  std::string* SoftwareField(std::string_view name) {
    if (name == "title") return &software_.title;
    if (name == "system") return &software_.system;
    if (name == "company") return &software_.company;
    if (name == "year") return &software_.year;
    if (name == "country") return &software_.country;
    return nullptr;
  }

  void EndElement() {
    Open element = std::move(open_.back());
    open_.pop_back();
    const bool in_software = Inside("software");
    std::string* field = in_software && open_.back().name == "software" ? SoftwareField(element.name) : nullptr;
    if (field != nullptr) {
      *field = NormaliseTitle(std::move(element.text));
    } else if (element.name == "hash" && Inside("dump") && hash_.empty()) {
      hash_ = NormaliseTitle(std::move(element.text));
    } else if (element.name == "remark" && Inside("dump") && remark_.empty()) {
      remark_ = NormaliseTitle(std::move(element.text));
    } else if (element.name == "dump" && in_software) {
      if (!hash_.empty()) dumps_of_software_.push_back({hash_, remark_});
    } else if (element.name == "software") {
      for (auto& [hash, remark] : dumps_of_software_) {
        SoftwareDump dump = software_;
        dump.sha1 = std::move(hash);
        dump.remark = std::move(remark);
        dumps_.push_back(std::move(dump));
      }
      dumps_of_software_.clear();
    }
  }

  XML_Parser parser_;
  std::string error_;
  std::vector<Open> open_;
  SoftwareDump software_;  // the fields of the software, no SHA1 or remark
  std::string hash_;
  std::string remark_;
  std::vector<std::pair<std::string, std::string>> dumps_of_software_;  // hash, remark
  std::vector<SoftwareDump> dumps_;
};

// Which games the database lacks, holds with a stale title, or the update
// file touches, by a dump's place in the list: spread over the whole list so
// that every update meets them everywhere.
bool LackedByDatabase(std::size_t i) { return i % 5 == 4; }
bool StaleInDatabase(std::size_t i) { return i % 40 == 2; }

std::string SettingsFor(std::size_t i) {
  if (i % 50 == 10) return "110";
  if (i % 50 == 35) return "211";
  return "210";
}

bool ContainsFolded(std::string_view text, std::string_view part) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded.find(part) != std::string::npos;
}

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

// The title as an older database might hold it: cut to 42 characters and
// " (old)" behind, or " (new)" when that is what the title already says.
std::string StaleTitle(const std::string& field) {
  const std::string kept = TrimTrailingBlanks(field).substr(0, kTitleSize - 6);
  std::string stale = FitField(kept + " (old)", kTitleSize);
  if (stale == field) stale = FitField(kept + " (new)", kTitleSize);
  return stale;
}

CatalogueRecord CatalogueEntry(std::string_view key, std::string_view title) {
  CatalogueRecord entry;
  std::copy(key.begin(), key.end(), entry.bytes.begin());
  const std::string form = CatalogueForm(title);
  std::copy(form.begin(), form.end(), entry.bytes.begin() + kTitleOffset);
  return entry;
}

}  // namespace

std::vector<SoftwareDump> ReadSoftwareDatabase(std::string_view xml) {
  return SoftwareDatabaseReader().Read(xml);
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

std::string SettingsOfDump(const SoftwareDump& dump) {
  char machine = '2';
  if (dump.system == "COLECOVISION") {
    machine = 'C';
  } else if (dump.system == "SVI") {
    machine = 'S';
  } else if (ContainsFolded(dump.title, "turbo r")) {
    machine = '4';
  } else if (ContainsFolded(dump.title, "msx2+")) {
    machine = '3';
  }
  char region = '1';
  if (dump.country.empty()) {
    region = '0';
  } else if (dump.country == "JP") {
    region = '2';
  } else if (dump.country == "BR") {
    region = '3';
  }
  return {machine, region, '0'};
}

void SortByTitle(std::vector<GameRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const GameRecord& a, const GameRecord& b) {
    return TitleGreater(b.span(), a.span());
  });
}

std::string FitField(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string KeyFromSha1(std::string_view sha1) {
  std::string key(sha1);
  for (char& c : key) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (key.size() != 40 || key.find_first_not_of("0123456789abcdef") != std::string::npos) {
    throw DemoDataError("not a SHA1: \"" + std::string(sha1) + "\"");
  }
  return FitField(key, kKeySize);
}

DemoData MakeDemoData(const std::vector<SoftwareDump>& dumps) {
  DemoData data;
  std::unordered_set<std::string> keys;
  std::vector<GameRecord> catalogue;  // the true titles, for the catalogue's order
  std::size_t i = 0;
  for (const SoftwareDump& dump : dumps) {
    const std::string key = KeyFromSha1(dump.sha1);
    // A dump listed twice is one game: the database keeps keys unique.
    if (!keys.insert(key).second) continue;
    const std::string title = FitField(Utf8ToCodePage437(dump.title, &data.unfit), kTitleSize);
    catalogue.push_back(GameRecord::From(key, title, "000"));
    if (!LackedByDatabase(i)) {
      data.database.push_back(
          GameRecord::From(key, StaleInDatabase(i) ? StaleTitle(title) : title, SettingsFor(i)));
    }
    data.update_file.push_back(GameRecord::From(key, title, SettingsOfDump(dump)));
    DumpDetails details{TrimTrailingBlanks(key), {}, {}, {}, {}};
    details.company = Utf8ToCodePage437(dump.company, &data.unfit);
    details.year = Utf8ToCodePage437(dump.year, &data.unfit);
    details.country = Utf8ToCodePage437(dump.country, &data.unfit);
    details.remark = Utf8ToCodePage437(dump.remark, &data.unfit);
    data.details.push_back(std::move(details));
    ++i;
  }
  SortByTitle(catalogue);
  SortByTitle(data.database);
  SortByTitle(data.update_file);
  for (const GameRecord& game : catalogue) data.catalogue.push_back(CatalogueEntry(game.key(), game.title()));

  const auto has_mark = [](const auto& record) { return HasFormatMark(record.span()); };
  if (std::none_of(data.catalogue.begin(), data.catalogue.end(), has_mark) ||
      std::none_of(data.update_file.begin(), data.update_file.end(), has_mark)) {
    throw DemoDataError(
        "no title in the software database begins with \"Konami\": the catalogue and the "
        "update file would fail the format check");
  }
  return data;
}

}  // namespace bramble
