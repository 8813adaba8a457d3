#include "demo/demo_data.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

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
      title_.clear();
      hashes_.clear();
    } else if (name == "dump") {
      hash_.clear();
    }
    open_.push_back({std::move(name), {}});
  }

  void EndElement() {
    Open element = std::move(open_.back());
    open_.pop_back();
    const bool in_software = Inside("software");
    if (element.name == "title" && in_software && open_.back().name == "software") {
      title_ = NormaliseTitle(std::move(element.text));
    } else if (element.name == "hash" && Inside("dump") && hash_.empty()) {
      hash_ = NormaliseTitle(std::move(element.text));
    } else if (element.name == "dump" && in_software) {
      if (!hash_.empty()) hashes_.push_back(hash_);
    } else if (element.name == "software") {
      for (std::string& hash : hashes_) dumps_.push_back({std::move(hash), title_});
      hashes_.clear();
    }
  }

  XML_Parser parser_;
  std::string error_;
  std::vector<Open> open_;
  std::string title_;
  std::string hash_;
  std::vector<std::string> hashes_;
  std::vector<SoftwareDump> dumps_;
};

// Which games the database lacks, holds with a stale title, or the update
// file touches, by a dump's place in the list: spread over the whole list so
// that every update meets them everywhere.
bool LackedByDatabase(std::size_t i) { return i % 5 == 4; }
bool StaleInDatabase(std::size_t i) { return i % 40 == 2; }
bool ChangedByUpdateFile(std::size_t i) { return i % 600 == 300; }

std::string SettingsFor(std::size_t i) {
  if (i % 50 == 10) return "110";
  if (i % 50 == 35) return "211";
  return "210";
}

std::string OtherSettings(std::string_view settings) {
  std::string other(settings);
  other[0] = other[0] == '2' ? '3' : '2';
  return other;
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

std::string Utf8ToCodePage437(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const Utf8Character character = DecodeUtf8(utf8);
    utf8.remove_prefix(character.length);
    if (!character.point) {
      // A "?" for every byte of a malformed sequence.
      out.append(character.length, '?');
      continue;
    }
    // Control characters have no glyph of their own, whatever their code shows.
    const char32_t c = *character.point;
    const bool glyph = c >= 0x20 && c != 0x7F;
    const std::optional<std::uint8_t> code = glyph ? Cp437FromUnicode(c) : std::nullopt;
    out += code ? static_cast<char>(*code) : '?';
  }
  return out;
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
  bool konami_in_update_file = false;
  std::size_t i = 0;
  for (const SoftwareDump& dump : dumps) {
    const std::string key = KeyFromSha1(dump.sha1);
    // A dump listed twice is one game: the database keeps keys unique.
    if (!keys.insert(key).second) continue;
    const std::string title = FitField(Utf8ToCodePage437(dump.title), kTitleSize);
    data.catalogue.push_back(CatalogueEntry(key, title));
    if (!LackedByDatabase(i)) {
      const GameRecord game =
          GameRecord::From(key, StaleInDatabase(i) ? StaleTitle(title) : title, SettingsFor(i));
      data.database.push_back(game);
      // The update file needs one title with the format mark to be accepted.
      const bool konami = HasFormatMark(game.span());
      if (ChangedByUpdateFile(i) || (konami && !konami_in_update_file)) {
        data.update_file.push_back(
            GameRecord::From(key, game.title(), OtherSettings(game.settings())));
        konami_in_update_file = konami_in_update_file || konami;
      }
    }
    ++i;
  }
  const bool konami_in_catalogue =
      std::any_of(data.catalogue.begin(), data.catalogue.end(),
                  [](const CatalogueRecord& entry) { return HasFormatMark(entry.span()); });
  if (!konami_in_catalogue || !konami_in_update_file) {
    throw DemoDataError(
        "no title in the software database begins with \"Konami\": the catalogue and the "
        "update file would fail the format check");
  }
  return data;
}

}  // namespace bramble
