#include "machines/machine_config.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <vector>

namespace bramble::machines {
namespace {

// The disk controllers of openMSX's configurations: each gives the machine
// (or the extension) its drives, one unless <drives> says otherwise.
constexpr std::array<std::string_view, 8> kDiskControllers = {"WD2793",   "WD1770", "MB8877A", "TC8566AF",
                                                              "Microsol", "SVIFDC", "TDC600",  "Nowind"};

// VDPs whose frequency is fixed by the chip: openMSX's PAL versions are
// 50 Hz, the others of the TMS99xx family 60 Hz. The V9938 and V9958
// (MSX2 and later) take theirs from the BIOS, which the configuration does
// not hold.
constexpr std::array<std::string_view, 5> kPalVdps = {"TMS9929A", "TMS9129", "T6950PAL", "T7937APAL",
                                                      "YM2220PAL"};
constexpr std::array<std::string_view, 8> kNtscVdps = {"TMS9918A", "TMS9928A",  "TMS9118",    "TMS9128",
                                                       "TMS99X8A", "T6950NTSC", "T7937ANTSC", "YM2220NTSC"};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

struct Reading {
  std::vector<std::string> open;  // the stack of open elements
  std::string text;               // the text of the innermost element so far
  std::string type, manufacturer, description, vdp, keyboard;
  bool cassette = false;
  bool cbios_rom = false;
  int controllers = 0;        // disk controllers with drives
  int controller_depth = -1;  // the open controller's depth, -1 outside one
  bool controller_no_drives = false;

  bool Inside(std::string_view parent) const { return open.size() >= 2 && open[open.size() - 2] == parent; }
};

void Start(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto& r = *static_cast<Reading*>(data);
  const std::string_view element = name;
  r.open.emplace_back(element);
  r.text.clear();
  if (element == "CassettePort") {
    r.cassette = true;
  } else if (r.controller_depth < 0 && OneOf(kDiskControllers, element)) {
    r.controller_depth = static_cast<int>(r.open.size());
    r.controller_no_drives = false;
  }
}

void End(void* data, const XML_Char* /*name*/) {
  auto& r = *static_cast<Reading*>(data);
  const std::string element = r.open.back();
  const std::string value = Trimmed(r.text);
  if (r.Inside("info")) {
    if (element == "type") r.type = value;
    if (element == "manufacturer") r.manufacturer = value;
    if (element == "description") r.description = value;
  } else if (element == "version" && r.Inside("VDP")) {
    r.vdp = value;
  } else if (element == "keyboard_type" && r.Inside("PPI")) {
    r.keyboard = value;
  } else if (element == "filename" && value.rfind("cbios_", 0) == 0) {
    r.cbios_rom = true;
  } else if (element == "drives" && r.controller_depth + 1 == static_cast<int>(r.open.size())) {
    r.controller_no_drives = value == "0";
  }
  if (r.controller_depth == static_cast<int>(r.open.size())) {
    if (!r.controller_no_drives) ++r.controllers;
    r.controller_depth = -1;
  }
  r.open.pop_back();
  r.text.clear();
}

void Text(void* data, const XML_Char* text, int length) {
  static_cast<Reading*>(data)->text.append(text, static_cast<std::size_t>(length));
}

Generation GenerationOf(std::string_view type) {
  if (type == "MSX") return Generation::MSX1;
  if (type == "MSX2") return Generation::MSX2;
  if (type == "MSX2+") return Generation::MSX2Plus;
  if (type == "MSXturboR") return Generation::TurboR;
  if (type == "Coleco" || type == "ColecoVision") return Generation::ColecoVision;
  if (type == "SG-1000") return Generation::SG1000;
  if (type == "SVI") return Generation::SVI;
  return Generation::Unknown;
}

Frequency FrequencyOf(const Reading& r, bool cbios, std::string_view name) {
  // C-BIOS says it in words: "... and 50Hz interrupt frequency."
  if (r.description.find("50Hz") != std::string::npos) return Frequency::Hz50;
  if (r.description.find("60Hz") != std::string::npos) return Frequency::Hz60;
  if (OneOf(kPalVdps, r.vdp)) return Frequency::Hz50;
  if (OneOf(kNtscVdps, r.vdp)) return Frequency::Hz60;
  if (cbios) {
    // C-BIOS_MSX2_JP, _BR: 60 Hz; the international ones (no suffix, _EU,
    // _INT) 50 Hz, as their descriptions say.
    return EndsWith(name, "_JP") || EndsWith(name, "_BR") ? Frequency::Hz60 : Frequency::Hz50;
  }
  // An MSX2 or later: the BIOS of a Japanese, Korean or Brazilian machine
  // sets 60 Hz, the others (Europe, the Arab countries, Russia) 50 Hz.
  if (r.keyboard.empty()) return Frequency::Unknown;
  if (r.keyboard.rfind("jp", 0) == 0 || r.keyboard == "kr" || r.keyboard.rfind("br", 0) == 0) {
    return Frequency::Hz60;
  }
  return Frequency::Hz50;
}

}  // namespace

namespace {

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// TEXT with each "&" that starts no entity reference written "&amp;".
void AppendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    std::size_t end = i + 1;
    if (end < text.size() && text[end] == '#') ++end;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    out += end < text.size() && text[end] == ';' && end > i + 1 ? "&" : "&amp;";
  }
}

// The text as a strict XML parser takes it, where openMSX's own parser is
// lenient and openMSX's files lean on it: an element name starting with a
// digit (<3bitrgboutput/>) gets a "_" in front, an end tag closes the open
// element whatever name it gives (</FACMIDIInterace> for FACMIDIInterface),
// and a bare "&" is written "&amp;".
std::string Normalised(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() + 64);
  std::vector<std::string> open;
  std::size_t i = 0;
  while (i < xml.size()) {
    if (xml[i] != '<') {
      const std::size_t end = std::min(xml.find('<', i), xml.size());
      AppendEscaped(out, xml.substr(i, end - i));
      i = end;
      continue;
    }
    // Comments, declarations and processing instructions as they stand.
    for (const auto& [begin, finish] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                        {"<![CDATA[", "]]>"},
                                        {"<!", ">"},
                                        {"<?", "?>"}}) {
      if (xml.substr(i, begin.size()) == begin) {
        const std::size_t end = xml.find(finish, i + begin.size());
        const std::size_t stop = end == std::string_view::npos ? xml.size() : end + finish.size();
        out.append(xml.substr(i, stop - i));
        i = stop;
        goto next;
      }
    }
    {
      const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
      std::size_t name_end = i + (closing ? 2 : 1);
      const std::size_t name_start = name_end;
      while (name_end < xml.size() && NameChar(xml[name_end])) ++name_end;
      std::string name(xml.substr(name_start, name_end - name_start));
      if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "_");
      const std::size_t end = xml.find('>', name_end);
      const std::size_t stop = end == std::string_view::npos ? xml.size() : end + 1;
      if (closing) {
        if (!open.empty()) {
          out += "</" + open.back() + ">";
          open.pop_back();
        }
      } else {
        out += "<" + name;
        AppendEscaped(out, xml.substr(name_end, stop - name_end));
        if (!(stop >= 2 && xml[stop - 2] == '/')) open.push_back(name);
      }
      i = stop;
    }
  next:;
  }
  return out;
}

}  // namespace

std::optional<ConfigFacts> ReadConfigFacts(std::string_view original, std::string_view name) {
  const std::string cleaned = Normalised(original);
  std::string_view xml = cleaned;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                      &XML_ParserFree);
  if (!parser) return std::nullopt;
  Reading reading;
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), &Start, &End);
  XML_SetCharacterDataHandler(parser.get(), &Text);
  // In pieces, since expat takes a length of type int.
  constexpr std::size_t kPiece = 1 << 20;
  do {
    const std::size_t piece = std::min(xml.size(), kPiece);
    const bool last = piece == xml.size();
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      return std::nullopt;
    }
    xml.remove_prefix(piece);
  } while (!xml.empty());

  ConfigFacts facts;
  facts.generation = GenerationOf(reading.type);
  facts.cbios = reading.manufacturer == "C-BIOS" || reading.cbios_rom;
  facts.frequency = FrequencyOf(reading, facts.cbios, name);
  facts.disk_drive = reading.controllers > 0;
  facts.cassette_port = reading.cassette;
  facts.basic = IsMsx(facts.generation) && !facts.cbios;
  return facts;
}

}  // namespace bramble::machines
