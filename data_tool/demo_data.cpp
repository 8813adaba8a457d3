#include "data_tool/demo_data.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "common/code_page.h"
#include "common/cp437.h"
#include "emulator/machines.h"
#include "machines/region.h"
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

  static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& reader = *static_cast<SoftwareDatabaseReader*>(self);
    reader.StartElement(name);
    if (std::string_view(name) != "original") return;
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
      if (std::string_view(a[0]) == "value") reader.original_value_ = a[1];
    }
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
      flag_.clear();
    } else if (name == "original") {
      original_value_.clear();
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
    std::string* field =
        in_software && open_.back().name == "software" ? SoftwareField(element.name) : nullptr;
    if (field != nullptr) {
      *field = NormaliseTitle(std::move(element.text));
    } else if (element.name == "hash" && Inside("dump") && hash_.empty()) {
      hash_ = NormaliseTitle(std::move(element.text));
    } else if (element.name == "remark" && Inside("dump") && remark_.empty()) {
      remark_ = NormaliseTitle(std::move(element.text));
    } else if (element.name == "original" && Inside("dump") && flag_.empty()) {
      const std::string text = NormaliseTitle(std::move(element.text));
      flag_ = original_value_ == "true" ? "original" : text.empty() ? "not original" : text;
    } else if (element.name == "dump" && in_software) {
      if (!hash_.empty()) dumps_of_software_.push_back({hash_, remark_, flag_});
    } else if (element.name == "software") {
      for (DumpOfSoftware& of : dumps_of_software_) {
        SoftwareDump dump = software_;
        dump.sha1 = std::move(of.hash);
        dump.remark = std::move(of.remark);
        dump.flag = std::move(of.flag);
        dumps_.push_back(std::move(dump));
      }
      dumps_of_software_.clear();
    }
  }

  XML_Parser parser_;
  std::string error_;
  std::vector<Open> open_;
  SoftwareDump software_;  // the fields of the software, no SHA1 or remark
  struct DumpOfSoftware {
    std::string hash;
    std::string remark;
    std::string flag;
  };
  std::string hash_;
  std::string remark_;
  std::string flag_;
  std::string original_value_;  // the value attribute of the open <original>
  std::vector<DumpOfSoftware> dumps_of_software_;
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

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// "50" or "60" for the TV frequency of a country's market, "" where the
// region table does not know the country.
std::string MarketHertz(std::string_view country) {
  const int hertz = machines::Hertz(machines::MarketFrequency(country));
  return hertz == 0 ? std::string() : std::to_string(hertz);
}

// The settings character of the first rule of the settings table that fits
// the dump: its system or country is the value ("-" for an empty one), or
// its title holds the value, letter case ignored, or the frequency of its
// country's market is the value in Hz; "*" fits any dump.
char SettingOf(std::span<const SettingsRule> rules, const SoftwareDump& dump) {
  for (const SettingsRule& rule : rules) {
    if (rule.field == "*") return rule.setting;
    const std::string_view value = rule.value == "-" ? std::string_view() : rule.value;
    if (rule.field == "system" && dump.system == value) return rule.setting;
    if (rule.field == "country" && dump.country == value) return rule.setting;
    if (rule.field == "frequency" && MarketHertz(dump.country) == value) return rule.setting;
    if (rule.field == "title" && Folded(dump.title).find(Folded(value)) != std::string::npos)
      return rule.setting;
  }
  throw DemoDataError("the settings table has no row for any dump");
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

std::string SettingsOfDump(const SoftwareDump& dump) {
  return {SettingOf(KindRules(), dump), SettingOf(RegionRules(), dump), '0'};
}

void SortByTitle(std::vector<GameRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const GameRecord& a, const GameRecord& b) { return TitleGreater(b.span(), a.span()); });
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
    DumpDetails details{TrimTrailingBlanks(key), {}, {}, {}, {}, {}};
    details.company = Utf8ToCodePage437(dump.company, &data.unfit);
    details.year = Utf8ToCodePage437(dump.year, &data.unfit);
    details.country = Utf8ToCodePage437(dump.country, &data.unfit);
    details.remark = Utf8ToCodePage437(dump.remark, &data.unfit);
    details.flag = Utf8ToCodePage437(dump.flag, &data.unfit);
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
