// The bytes a terminal sends, decoded into the keys a PC keyboard gives: one
// character for an ordinary key, or character 0 and the PC scan code for an
// extended key. The decoder is pure and KeyAssembler reads no clock: it is
// told the time of each burst and of each ask (SteadySeconds gives it in the
// programs), so both programs use them and tests feed them byte tables and
// times of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bramble {

// The PC scan codes of the extended keys, by name: the second character of
// an extended key. A run of keys (F1-F10, Alt+Q-P, ...) is named by its
// first one; the others follow it in order.
namespace scan {
constexpr std::uint8_t kUnknown = 0;  // a sequence or character with no PC key
constexpr std::uint8_t kAltEsc = 1;
constexpr std::uint8_t kCtrlAt = 3;  // Ctrl-@, the NUL character
constexpr std::uint8_t kAltBackspace = 14;
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kAltQ = 16;            // to Alt+P, 25: the row Q-P
constexpr std::uint8_t kAltLeftBracket = 26;  // Alt+[, Alt+]
constexpr std::uint8_t kAltEnter = 28;
constexpr std::uint8_t kAltA = 30;          // to Alt+L, 38: the row A-L
constexpr std::uint8_t kAltSemicolon = 39;  // Alt+; Alt+' Alt+`
constexpr std::uint8_t kAltBackslash = 43;
constexpr std::uint8_t kAltZ = 44;                              // to Alt+M, 50: the row Z-M
constexpr std::uint8_t kAltComma = 51;                          // Alt+, Alt+. Alt+/
constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62;  // to F10, 68
constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kBegin = 76, kRight = 77;
constexpr std::uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr std::uint8_t kShiftF1 = 84;  // to Shift+F10, 93
constexpr std::uint8_t kCtrlF1 = 94;   // to Ctrl+F10, 103
constexpr std::uint8_t kAltF1 = 104;   // to Alt+F10, 113
constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPageDown = 118;
constexpr std::uint8_t kCtrlHome = 119;
constexpr std::uint8_t kAlt1 = 120;      // to Alt+9, 128, and Alt+0, 129
constexpr std::uint8_t kAltMinus = 130;  // Alt+-, Alt+=
constexpr std::uint8_t kCtrlPageUp = 132;
constexpr std::uint8_t kF11 = 133, kShiftF11 = 135, kCtrlF11 = 137, kAltF11 = 139;  // F12 follows each
constexpr std::uint8_t kCtrlUp = 141, kCtrlBegin = 143, kCtrlDown = 145, kCtrlInsert = 146;
constexpr std::uint8_t kCtrlDelete = 147;
constexpr std::uint8_t kAltHome = 151, kAltUp = 152, kAltPageUp = 153, kAltLeft = 155, kAltRight = 157;
constexpr std::uint8_t kAltEnd = 159, kAltDown = 160, kAltPageDown = 161, kAltInsert = 162;
constexpr std::uint8_t kAltDelete = 163;
constexpr std::uint8_t kAltTab = 165;
}  // namespace scan

// An extended key: character 0, then the scan code.
inline std::string ExtendedKey(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// What the system gives for a sequence or character that has no PC key of its
// own: one extended key with scan code 0. It ends a press-any-key wait and
// the prompts pass over it.
std::string UnknownKey();

// What a console that follows the terminal's size gives, among the keys, when
// the size changed: no key at all (character 0 and a scan code no key has),
// so nothing that waits for a key takes it as one.
inline constexpr std::uint8_t kResizeScan = 255;
inline std::string TerminalResized() { return ExtendedKey(kResizeScan); }
inline bool IsTerminalResized(std::string_view key) {
  return key.size() == 2 && key[0] == '\0' && static_cast<std::uint8_t>(key[1]) == kResizeScan;
}

struct DecodedKey {
  std::size_t length = 0;  // bytes taken; 0: the start of a longer sequence
  std::string key;
};

// Decodes the key at the start of `bytes` (not empty). When `complete` is
// false, bytes that may be the start of a longer sequence (a lone ESC, "ESC [",
// half a UTF-8 character) give length 0: wait for more. When it is true they
// are taken as they stand: a lone ESC is Esc.
DecodedKey DecodeKey(std::string_view bytes, bool complete);

// Every key of `bytes`, taken as one whole burst of input.
std::vector<std::string> DecodeKeys(std::string_view bytes);

// Seconds on the steady clock, the time KeyAssembler is fed with.
double SteadySeconds();

// Gathers bytes as they arrive and gives whole keys: every byte that arrives
// within kEscapeDelaySeconds after an ESC may belong to its sequence; bytes
// that arrive later start keys of their own. Times are seconds on any steady
// clock.
class KeyAssembler {
 public:
  static constexpr double kEscapeDelaySeconds = 0.05;

  void Add(std::string_view bytes, double now);
  // The next whole key, or "" when none is whole yet.
  std::string Next(double now);
  // True while bytes wait that may still grow into a longer sequence; they
  // are taken as they stand at deadline().
  bool waiting() const { return !bytes_.empty(); }
  double deadline() const;
  // How long a wait for more bytes may block at `now`: until the deadline
  // while bytes wait, and never longer than `longest` milliseconds.
  int WaitMilliseconds(double now, int longest) const;

 private:
  std::string bytes_;
  std::vector<double> arrived_;  // one time for each byte
};

}  // namespace bramble
