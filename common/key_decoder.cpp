#include "common/key_decoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "common/cp437.h"

namespace bramble {

namespace {

constexpr unsigned char kEsc = 27;

// Modifier bits as terminals count them: the parameter is 1 + these.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;  // taken as Alt

// A sequence longer than this is no key any terminal sends; it ends there.
constexpr std::size_t kLongestSequence = 32;

// The scan codes of an editing or cursor key: alone (or with Shift), with
// Ctrl and with Alt, as a PC keyboard gives them.
struct EditingKey {
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr EditingKey kHome{scan::kHome, scan::kCtrlHome, scan::kAltHome};
constexpr EditingKey kUp{scan::kUp, scan::kCtrlUp, scan::kAltUp};
constexpr EditingKey kPageUp{scan::kPageUp, scan::kCtrlPageUp, scan::kAltPageUp};
constexpr EditingKey kLeft{scan::kLeft, scan::kCtrlLeft, scan::kAltLeft};
constexpr EditingKey kBegin{scan::kBegin, scan::kCtrlBegin, scan::kBegin};
constexpr EditingKey kRight{scan::kRight, scan::kCtrlRight, scan::kAltRight};
constexpr EditingKey kEnd{scan::kEnd, scan::kCtrlEnd, scan::kAltEnd};
constexpr EditingKey kDown{scan::kDown, scan::kCtrlDown, scan::kAltDown};
constexpr EditingKey kPageDown{scan::kPageDown, scan::kCtrlPageDown, scan::kAltPageDown};
constexpr EditingKey kInsert{scan::kInsert, scan::kCtrlInsert, scan::kAltInsert};
constexpr EditingKey kDelete{scan::kDelete, scan::kCtrlDelete, scan::kAltDelete};

std::string Editing(const EditingKey& key, int modifiers) {
  if ((modifiers & (kAlt | kMeta)) != 0) return ExtendedKey(key.alt);
  if ((modifiers & kCtrl) != 0) return ExtendedKey(key.ctrl);
  return ExtendedKey(key.plain);
}

// F1-F12 (number 1-12) with their modifiers.
std::string FunctionKey(int number, int modifiers) {
  const bool alt = (modifiers & (kAlt | kMeta)) != 0;
  const bool ctrl = (modifiers & kCtrl) != 0;
  const bool shift = (modifiers & kShift) != 0;
  if (number >= 1 && number <= 10) {
    const int first = alt ? scan::kAltF1 : ctrl ? scan::kCtrlF1 : shift ? scan::kShiftF1 : scan::kF1;
    return ExtendedKey(static_cast<std::uint8_t>(first + number - 1));
  }
  if (number == 11 || number == 12) {
    const int first = alt ? scan::kAltF11 : ctrl ? scan::kCtrlF11 : shift ? scan::kShiftF11 : scan::kF11;
    return ExtendedKey(static_cast<std::uint8_t>(first + number - 11));
  }
  return UnknownKey();
}

// Alt with a character key: the scan code of the key that carries it on a
// PC keyboard (US layout), shifted or not.
std::optional<std::uint8_t> AltScan(char32_t c) {
  struct Row {
    std::string_view keys;
    std::string_view shifted;
    std::uint8_t first;
  };
  static constexpr Row kRows[] = {
      {"qwertyuiop", "QWERTYUIOP", scan::kAltQ},
      {"asdfghjkl", "ASDFGHJKL", scan::kAltA},
      {"zxcvbnm", "ZXCVBNM", scan::kAltZ},
      {"1234567890", "!@#$%^&*()", scan::kAlt1},
      {"-=", "_+", scan::kAltMinus},
      {"[]", "{}", scan::kAltLeftBracket},
      {";'`", ":\"~", scan::kAltSemicolon},
      {"\\", "|", scan::kAltBackslash},
      {",./", "<>?", scan::kAltComma},
  };
  if (c >= 128) return std::nullopt;
  const char ascii = static_cast<char>(c);
  for (const Row& row : kRows) {
    for (const std::string_view keys : {row.keys, row.shifted}) {
      if (const auto at = keys.find(ascii); at != std::string_view::npos) {
        return static_cast<std::uint8_t>(row.first + at);
      }
    }
  }
  return std::nullopt;
}

// A character typed alone: ASCII as it is (DEL is the Backspace of most
// terminals, NUL the PC's Ctrl-@), anything else when code page 437 has it.
std::string PlainCharacter(char32_t c) {
  if (c == 0) return ExtendedKey(scan::kCtrlAt);
  if (c == 127) return "\b";
  if (c < 128) return std::string(1, static_cast<char>(c));
  if (const auto code = Cp437FromUnicode(c)) return std::string(1, static_cast<char>(*code));
  return UnknownKey();
}

std::string Character(char32_t c, int modifiers) {
  if ((modifiers & (kAlt | kMeta)) != 0) {
    if (c == ' ') return " ";  // the PC gives Alt+Space as a blank
    if (c == '\r') return ExtendedKey(scan::kAltEnter);
    if (c == 127 || c == '\b') return ExtendedKey(scan::kAltBackspace);
    if (c == '\t') return ExtendedKey(scan::kAltTab);
    if (c == kEsc) return ExtendedKey(scan::kAltEsc);
    if (const auto scan = AltScan(c)) return ExtendedKey(*scan);
    return UnknownKey();
  }
  if ((modifiers & kCtrl) != 0) {
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 1));
  }
  return PlainCharacter(c);
}

// One character, ASCII or UTF-8, at the start of `bytes`, with `modifiers`.
DecodedKey DecodeCharacter(std::string_view bytes, bool complete, int modifiers) {
  const Utf8Character character = DecodeUtf8(bytes, complete);
  if (character.length == 0) return {};
  if (!character.point) return {character.length, UnknownKey()};
  return {character.length, Character(*character.point, modifiers)};
}

// The numbers of a sequence's parameter text ("1;5"): empty ones are 0, and
// only the first part of a number with sub-parameters ("97:65") counts.
// Nothing for a text with a private marker or other bytes.
std::optional<std::array<int, 3>> Parameters(std::string_view text, int& count) {
  std::array<int, 3> numbers{};
  count = text.empty() ? 0 : 1;
  bool sub_parameter = false;
  for (const char c : text) {
    if (c == ';') {
      if (++count > 3) return std::nullopt;
      sub_parameter = false;
    } else if (c == ':') {
      sub_parameter = true;
    } else if (c >= '0' && c <= '9') {
      if (sub_parameter) continue;
      int& n = numbers[static_cast<std::size_t>(count - 1)];
      if (n > 100000) return std::nullopt;
      n = n * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

// Keys of the "CSI number ~" form (and rxvt's "^", "$", "@" endings).
std::string TildeKey(int number, int modifiers) {
  switch (number) {
    case 1:
    case 7:
      return Editing(kHome, modifiers);
    case 2:
      return Editing(kInsert, modifiers);
    case 3:
      return Editing(kDelete, modifiers);
    case 4:
    case 8:
      return Editing(kEnd, modifiers);
    case 5:
      return Editing(kPageUp, modifiers);
    case 6:
      return Editing(kPageDown, modifiers);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(number - 10, modifiers);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11, modifiers);
    case 23:
    case 24:
      return FunctionKey(number - 12, modifiers);
    // F13-F20 of the Linux console and VT220s: the shifted F1-F8.
    case 25:
    case 26:
      return FunctionKey(number - 24, modifiers | kShift);
    case 28:
    case 29:
      return FunctionKey(number - 25, modifiers | kShift);
    case 31:
    case 32:
    case 33:
    case 34:
      return FunctionKey(number - 26, modifiers | kShift);
    default:
      return UnknownKey();
  }
}

// The cursor keys and F1-F4, which end in a letter in both CSI and SS3 form.
std::optional<std::string> LetterKey(char final, int modifiers) {
  switch (final) {
    case 'A':
      return Editing(kUp, modifiers);
    case 'B':
      return Editing(kDown, modifiers);
    case 'C':
      return Editing(kRight, modifiers);
    case 'D':
      return Editing(kLeft, modifiers);
    case 'H':
      return Editing(kHome, modifiers);
    case 'F':
      return Editing(kEnd, modifiers);
    case 'E':
      return Editing(kBegin, modifiers);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final - 'P' + 1, modifiers);
    default:
      return std::nullopt;
  }
}

std::string CsiKey(std::string_view parameters, char final, int extra) {
  int count = 0;
  const auto numbers = Parameters(parameters, count);
  if (!numbers) return UnknownKey();
  const int first = count >= 1 && (*numbers)[0] > 0 ? (*numbers)[0] : 1;
  const int modifiers = (count >= 2 && (*numbers)[1] > 0 ? (*numbers)[1] - 1 : 0) | extra;
  if (const auto key = LetterKey(final, modifiers)) return *key;
  switch (final) {
    case 'G':
      return Editing(kBegin, modifiers);  // keypad 5 on the Linux console
    case 'Z':
      return ExtendedKey(scan::kShiftTab);
    // rxvt's shifted cursor keys.
    case 'a':
      return Editing(kUp, modifiers);
    case 'b':
      return Editing(kDown, modifiers);
    case 'c':
      return Editing(kRight, modifiers);
    case 'd':
      return Editing(kLeft, modifiers);
    case '~':
      // xterm's modifyOtherKeys: CSI 27 ; modifiers ; character ~
      if (first == 27 && count == 3) return Character(static_cast<char32_t>((*numbers)[2]), modifiers);
      return TildeKey(first, modifiers);
    case '^':
      return TildeKey(first, modifiers | kCtrl);
    case '$':
      return TildeKey(first, modifiers | kShift);
    case '@':
      return TildeKey(first, modifiers | kCtrl | kShift);
    case 'u':
      return Character(static_cast<char32_t>(first), modifiers);  // CSI character ; modifiers u
    default:
      return UnknownKey();
  }
}

std::string Ss3Key(std::string_view parameters, char final, int extra) {
  int count = 0;
  const auto numbers = Parameters(parameters, count);
  if (!numbers) return UnknownKey();
  // Older xterms put the modifier alone: ESC O 5 A.
  const int modifier = count == 1 ? (*numbers)[0] : count >= 2 ? (*numbers)[1] : 0;
  const int modifiers = (modifier > 0 ? modifier - 1 : 0) | extra;
  if (const auto key = LetterKey(final, modifiers)) return *key;
  // The keypad in application mode gives the main keys' characters.
  static constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyXMI ";
  static constexpr std::string_view kKeypadKeys = "*+,-./0123456789=\r\t ";
  if (const auto at = kKeypadFinals.find(final); at != std::string_view::npos) {
    return Character(static_cast<unsigned char>(kKeypadKeys[at]), modifiers);
  }
  // rxvt's cursor keys with Ctrl.
  switch (final) {
    case 'a':
      return Editing(kUp, modifiers | kCtrl);
    case 'b':
      return Editing(kDown, modifiers | kCtrl);
    case 'c':
      return Editing(kRight, modifiers | kCtrl);
    case 'd':
      return Editing(kLeft, modifiers | kCtrl);
    default:
      return UnknownKey();
  }
}

bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F && c != '$'; }
bool IsFinalByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// ESC [ ... or ESC O ... at the start of `bytes`; `extra` holds Alt when an
// ESC came before it (rxvt's Alt+cursor keys).
DecodedKey DecodeSequence(std::string_view bytes, bool complete, int extra) {
  const bool csi = bytes[1] == '[';
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (csi && bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() == 3) return complete ? DecodedKey{3, UnknownKey()} : DecodedKey{};
    const char final = bytes[3];
    if (final >= 'A' && final <= 'E') return {4, FunctionKey(final - 'A' + 1, extra)};
    return {IsFinalByte(static_cast<unsigned char>(final)) ? 4u : 3u, UnknownKey()};
  }
  std::size_t i = 2;
  while (i < bytes.size() && IsParameterByte(static_cast<unsigned char>(bytes[i]))) ++i;
  const std::size_t parameters_end = i;
  while (i < bytes.size() && IsIntermediateByte(static_cast<unsigned char>(bytes[i]))) ++i;
  const bool ended = i < bytes.size() && IsFinalByte(static_cast<unsigned char>(bytes[i]));
  if (!ended) {
    if (i == bytes.size() && !complete && i < kLongestSequence) return {};
    // Taken as it stands: "ESC [" or "ESC O" alone is Alt with that key.
    if (i == 2) return {2, Character(static_cast<unsigned char>(bytes[1]), kAlt | extra)};
    return {i, UnknownKey()};
  }
  if (i != parameters_end) return {i + 1, UnknownKey()};
  const std::string_view parameters = bytes.substr(2, parameters_end - 2);
  const char final = bytes[i];
  return {i + 1, csi ? CsiKey(parameters, final, extra) : Ss3Key(parameters, final, extra)};
}

}  // namespace

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string UnknownKey() { return ExtendedKey(scan::kUnknown); }

DecodedKey DecodeKey(std::string_view bytes, bool complete) {
  if (bytes.empty()) return {};
  if (static_cast<unsigned char>(bytes[0]) != kEsc) return DecodeCharacter(bytes, complete, 0);
  if (bytes.size() == 1) return complete ? DecodedKey{1, "\x1b"} : DecodedKey{};
  const char second = bytes[1];
  if (second == '[' || second == 'O') return DecodeSequence(bytes, complete, 0);
  if (static_cast<unsigned char>(second) == kEsc) {
    // ESC ESC: Alt with the sequence that follows, or Alt+Esc.
    if (bytes.size() == 2) return complete ? DecodedKey{2, ExtendedKey(scan::kAltEsc)} : DecodedKey{};
    if (bytes[2] == '[' || bytes[2] == 'O') {
      DecodedKey inner = DecodeSequence(bytes.substr(1), complete, kAlt);
      if (inner.length == 0) return {};
      return {inner.length + 1, std::move(inner.key)};
    }
    return {2, ExtendedKey(scan::kAltEsc)};
  }
  DecodedKey alt = DecodeCharacter(bytes.substr(1), complete, kAlt);
  if (alt.length == 0) return {};
  return {alt.length + 1, std::move(alt.key)};
}

std::vector<std::string> DecodeKeys(std::string_view bytes) {
  std::vector<std::string> keys;
  while (!bytes.empty()) {
    DecodedKey key = DecodeKey(bytes, true);
    keys.push_back(std::move(key.key));
    bytes.remove_prefix(key.length);
  }
  return keys;
}

void KeyAssembler::Add(std::string_view bytes, double now) {
  bytes_.append(bytes);
  arrived_.insert(arrived_.end(), bytes.size(), now);
}

std::string KeyAssembler::Next(double now) {
  if (bytes_.empty()) return {};
  const double until = deadline();
  std::size_t within = 0;
  while (within < bytes_.size() && arrived_[within] <= until) ++within;
  const bool complete = within < bytes_.size() || now >= until;
  DecodedKey key = DecodeKey(std::string_view(bytes_).substr(0, within), complete);
  if (key.length == 0) return {};
  bytes_.erase(0, key.length);
  arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(key.length));
  return std::move(key.key);
}

double KeyAssembler::deadline() const {
  return arrived_.empty() ? 0.0 : arrived_.front() + kEscapeDelaySeconds;
}

int KeyAssembler::WaitMilliseconds(double now, int longest) const {
  if (!waiting()) return longest;
  return std::clamp(static_cast<int>((deadline() - now) * 1000) + 1, 0, longest);
}

}  // namespace bramble
