#include "demo/demo_data.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "common/cp437.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

[[noreturn]] void Malformed(std::string_view xml, std::size_t at, const std::string& what) {
  const auto line = 1 + std::count(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(at, xml.size())),
                                   '\n');
  throw DemoDataError(what + " at line " + std::to_string(line));
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return c != '>' && c != '/' && c != '=' && !IsXmlBlank(c);
}

// Line breaks and tabs become blanks; blanks around the text go.
std::string NormaliseTitle(std::string text) {
  for (char& c : text) {
    if (IsXmlBlank(c)) c = ' ';
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Walks the document once, keeping the stack of open elements and the direct
// character data of each; only <title>, <dump> and <hash> matter.
class SoftwareDatabaseReader {
 public:
  explicit SoftwareDatabaseReader(std::string_view xml) : xml_(xml) {}

  std::vector<SoftwareDump> Read() {
    while (at_ < xml_.size()) {
      if (xml_[at_] != '<') {
        const std::size_t end = std::min(xml_.find('<', at_), xml_.size());
        AppendText(DecodeXmlText(xml_.substr(at_, end - at_)));
        at_ = end;
      } else if (Starts("<!--")) {
        SkipPast("-->", "unterminated comment");
      } else if (Starts("<![CDATA[")) {
        const std::size_t begin = at_ + 9;
        SkipPast("]]>", "unterminated CDATA section");
        AppendText(xml_.substr(begin, at_ - 3 - begin));
      } else if (Starts("<?")) {
        SkipPast("?>", "unterminated processing instruction");
      } else if (Starts("<!")) {
        SkipDeclaration();
      } else if (Starts("</")) {
        ReadEndTag();
      } else {
        ReadStartTag();
      }
    }
    if (!open_.empty()) Malformed(xml_, at_, "element <" + open_.back().name + "> not closed");
    return std::move(dumps_);
  }

 private:
  struct Open {
    std::string name;
    std::string text;
  };

  bool Starts(std::string_view prefix) const { return xml_.substr(at_).starts_with(prefix); }

  void SkipPast(std::string_view end, const char* what) {
    const std::size_t found = xml_.find(end, at_);
    if (found == std::string_view::npos) Malformed(xml_, at_, what);
    at_ = found + end.size();
  }

  // <!DOCTYPE ...>, with an internal subset in brackets if there is one.
  void SkipDeclaration() {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = at_ + 2; i < xml_.size(); ++i) {
      const char c = xml_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        at_ = i + 1;
        return;
      }
    }
    Malformed(xml_, at_, "unterminated declaration");
  }

  std::string ReadName() {
    const std::size_t begin = at_;
    while (at_ < xml_.size() && IsNameChar(xml_[at_])) ++at_;
    if (at_ == begin) Malformed(xml_, begin, "element name missing");
    return std::string(xml_.substr(begin, at_ - begin));
  }

  void SkipBlanks() {
    while (at_ < xml_.size() && IsXmlBlank(xml_[at_])) ++at_;
  }

  void ReadStartTag() {
    const std::size_t tag = at_;
    ++at_;
    std::string name = ReadName();
    // Attributes are read over, not kept: name="value" or name='value'.
    for (;;) {
      SkipBlanks();
      if (at_ >= xml_.size()) Malformed(xml_, tag, "unterminated tag <" + name + ">");
      if (xml_[at_] == '>') {
        ++at_;
        StartElement(std::move(name));
        return;
      }
      if (Starts("/>")) {
        at_ += 2;
        StartElement(name);
        EndElement();
        return;
      }
      ReadName();
      SkipBlanks();
      if (at_ >= xml_.size() || xml_[at_] != '=') Malformed(xml_, at_, "attribute without value");
      ++at_;
      SkipBlanks();
      if (at_ >= xml_.size() || (xml_[at_] != '"' && xml_[at_] != '\'')) {
        Malformed(xml_, at_, "attribute value not quoted");
      }
      const char quote = xml_[at_];
      const std::size_t close = xml_.find(quote, at_ + 1);
      if (close == std::string_view::npos) Malformed(xml_, at_, "unterminated attribute value");
      at_ = close + 1;
    }
  }

  void ReadEndTag() {
    const std::size_t tag = at_;
    at_ += 2;
    const std::string name = ReadName();
    SkipBlanks();
    if (at_ >= xml_.size() || xml_[at_] != '>') Malformed(xml_, tag, "unterminated end tag");
    ++at_;
    if (open_.empty() || open_.back().name != name) {
      Malformed(xml_, tag, "end tag </" + name + "> does not match");
    }
    EndElement();
  }

  void AppendText(std::string_view text) {
    if (!open_.empty()) open_.back().text += text;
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

  std::string_view xml_;
  std::size_t at_ = 0;
  std::vector<Open> open_;
  std::string title_;
  std::string hash_;
  std::vector<std::string> hashes_;
  std::vector<SoftwareDump> dumps_;
};

// The code point of the UTF-8 sequence at text[at], advancing `at`; returns
// nothing for a malformed sequence, of which one byte is then consumed.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3, c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  std::size_t next = at;
  for (int i = 0; i < length; ++i, ++next) {
    if (next >= text.size()) return std::nullopt;
    const auto b = static_cast<std::uint8_t>(text[next]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at = next;
  return c;
}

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

std::string DecodeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, amp - at);
    const std::size_t semi = text.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 12) {
      throw DemoDataError("unterminated entity in \"" + std::string(text.substr(amp, 12)) + "\"");
    }
    const std::string_view name = text.substr(amp + 1, semi - amp - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                    [&](const auto& entry) { return entry.first == name; });
    if (named != std::end(kNamed)) {
      out += named->second;
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      char32_t value = 0;
      bool ok = !digits.empty();
      for (const char d : digits) {
        int digit = -1;
        if (d >= '0' && d <= '9') digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
        if (digit < 0 || value > 0x10FFFF) {
          ok = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      }
      if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        throw DemoDataError("bad character reference &" + std::string(name) + ";");
      }
      AppendUtf8(out, value);
    } else {
      throw DemoDataError("unknown entity &" + std::string(name) + ";");
    }
    at = semi + 1;
  }
  return out;
}

std::vector<SoftwareDump> ReadSoftwareDatabase(std::string_view xml) {
  return SoftwareDatabaseReader(xml).Read();
}

std::string Utf8ToCodePage437(std::string_view utf8) {
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::optional<char32_t> c = NextCodePoint(utf8, at);
    // Control characters have no glyph of their own, whatever their code shows.
    const bool glyph = c && *c >= 0x20 && *c != 0x7F;
    const std::optional<std::uint8_t> code = glyph ? Cp437FromUnicode(*c) : std::nullopt;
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
