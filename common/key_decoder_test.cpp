#include "common/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramble {
namespace {

std::string X(int scan) { return ExtendedKey(static_cast<std::uint8_t>(scan)); }

std::string Printable(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    text += '[';
    for (const char c : key) text += std::to_string(static_cast<unsigned char>(c)) + ' ';
    text += ']';
  }
  return text;
}

// What the terminals send for each key, raw, and the PC keys it must give.
struct Case {
  const char* terminal;
  const char* pressed;
  std::string bytes;
  std::vector<std::string> keys;
};

const Case kCases[] = {
    // Ordinary keys.
    {"any", "y", "y", {"y"}},
    {"any", "Enter", "\r", {"\r"}},
    {"any", "Esc alone", "\x1b", {"\x1b"}},
    {"any", "Backspace", "\x7f", {"\b"}},
    {"any", "Ctrl+H", "\b", {"\b"}},
    {"any", "Ctrl-C", "\x03", {"\x03"}},
    {"any", "Ctrl-\\", "\x1c", {"\x1c"}},
    {"any", "Ctrl-@", std::string(1, '\0'), {X(3)}},
    {"any", "Tab", "\t", {"\t"}},
    {"UTF-8", "e acute", "\xc3\xa9", {"\x82"}},
    {"UTF-8", "pound sign", "\xc2\xa3", {"\x9c"}},
    {"UTF-8", "euro sign, not on the PC", "\xe2\x82\xac", {X(0)}},
    {"UTF-8", "emoji", "\xf0\x9f\x98\x80", {X(0)}},
    {"UTF-8", "a stray continuation byte", "\xa9", {X(0)}},
    {"UTF-8", "half a character, then a key", "\xc3y", {X(0), "y"}},
    // Alt with a character: ESC and the character.
    {"xterm", "Alt+Y", "\x1by", {X(21)}},
    {"xterm", "Alt+Shift+Y", "\x1bY", {X(21)}},
    {"xterm", "Alt+K", "\x1bk", {X(37)}},
    {"xterm", "Alt+Q", "\x1bq", {X(16)}},
    {"xterm", "Alt+P", "\x1bp", {X(25)}},
    {"xterm", "Alt+A", "\x1b" "a", {X(30)}},
    {"xterm", "Alt+L", "\x1bl", {X(38)}},
    {"xterm", "Alt+Z", "\x1bz", {X(44)}},
    {"xterm", "Alt+M", "\x1bm", {X(50)}},
    {"xterm", "Alt+1", "\x1b" "1", {X(120)}},
    {"xterm", "Alt+9", "\x1b" "9", {X(128)}},
    {"xterm", "Alt+0", "\x1b" "0", {X(129)}},
    {"xterm", "Alt+-", "\x1b-", {X(130)}},
    {"xterm", "Alt+=", "\x1b=", {X(131)}},
    {"xterm", "Alt+[ alone", "\x1b[", {X(26)}},
    {"xterm", "Alt+O alone", "\x1bO", {X(24)}},
    {"xterm", "Alt+Enter", "\x1b\r", {X(28)}},
    {"xterm", "Alt+Backspace", "\x1b\x7f", {X(14)}},
    {"xterm", "Alt+Esc", "\x1b\x1b", {X(1)}},
    {"xterm", "Alt+euro sign", "\x1b\xe2\x82\xac", {X(0)}},
    {"xterm", "Alt+Y by modifyOtherKeys", "\x1b[27;3;121~", {X(21)}},
    {"kitty", "Alt+Y", "\x1b[121;3u", {X(21)}},
    // Cursor and editing keys, normal and application cursor mode.
    {"xterm", "Up", "\x1b[A", {X(72)}},
    {"xterm", "Up, application mode", "\x1bOA", {X(72)}},
    {"xterm", "Down", "\x1b[B", {X(80)}},
    {"xterm", "Right", "\x1bOC", {X(77)}},
    {"xterm", "Left", "\x1b[D", {X(75)}},
    {"xterm", "Home", "\x1b[H", {X(71)}},
    {"xterm", "Home, application mode", "\x1bOH", {X(71)}},
    {"xterm", "End", "\x1b[F", {X(79)}},
    {"xterm", "End, application mode", "\x1bOF", {X(79)}},
    {"xterm", "Ins", "\x1b[2~", {X(82)}},
    {"xterm", "Del", "\x1b[3~", {X(83)}},
    {"xterm", "PgUp", "\x1b[5~", {X(73)}},
    {"xterm", "PgDn", "\x1b[6~", {X(81)}},
    {"xterm", "Shift+Up", "\x1b[1;2A", {X(72)}},
    {"xterm", "Shift+Del", "\x1b[3;2~", {X(83)}},
    {"xterm", "Ctrl+Left", "\x1b[1;5D", {X(115)}},
    {"xterm", "Ctrl+Right", "\x1b[1;5C", {X(116)}},
    {"xterm", "Ctrl+End", "\x1b[1;5F", {X(117)}},
    {"xterm", "Ctrl+PgDn", "\x1b[6;5~", {X(118)}},
    {"xterm", "Ctrl+Home", "\x1b[1;5H", {X(119)}},
    {"xterm", "Ctrl+PgUp", "\x1b[5;5~", {X(132)}},
    {"xterm", "Ctrl+Up", "\x1b[1;5A", {X(141)}},
    {"xterm", "Ctrl+Down", "\x1b[1;5B", {X(145)}},
    {"xterm", "Ctrl+Ins", "\x1b[2;5~", {X(146)}},
    {"xterm", "Ctrl+Del", "\x1b[3;5~", {X(147)}},
    {"xterm", "Ctrl+Shift+Del", "\x1b[3;6~", {X(147)}},
    {"xterm", "Alt+Home", "\x1b[1;3H", {X(151)}},
    {"xterm", "Alt+Up", "\x1b[1;3A", {X(152)}},
    {"xterm", "Alt+PgUp", "\x1b[5;3~", {X(153)}},
    {"xterm", "Alt+Left", "\x1b[1;3D", {X(155)}},
    {"xterm", "Alt+Right", "\x1b[1;3C", {X(157)}},
    {"xterm", "Alt+End", "\x1b[1;3F", {X(159)}},
    {"xterm", "Alt+Down", "\x1b[1;3B", {X(160)}},
    {"xterm", "Alt+PgDn", "\x1b[6;3~", {X(161)}},
    {"xterm", "Alt+Ins", "\x1b[2;3~", {X(162)}},
    {"xterm", "Alt+Del", "\x1b[3;3~", {X(163)}},
    {"xterm", "Meta+Up", "\x1b[1;9A", {X(152)}},
    {"xterm", "Shift+Tab", "\x1b[Z", {X(15)}},
    {"xterm", "keypad 5 without Num Lock", "\x1b[E", {X(76)}},
    // Function keys.
    {"xterm", "F1", "\x1bOP", {X(59)}},
    {"xterm", "F4", "\x1bOS", {X(62)}},
    {"xterm", "F5", "\x1b[15~", {X(63)}},
    {"xterm", "F6", "\x1b[17~", {X(64)}},
    {"xterm", "F10", "\x1b[21~", {X(68)}},
    {"xterm", "F11", "\x1b[23~", {X(133)}},
    {"xterm", "F12", "\x1b[24~", {X(134)}},
    {"xterm", "Shift+F1", "\x1b[1;2P", {X(84)}},
    {"xterm", "Shift+F10", "\x1b[21;2~", {X(93)}},
    {"xterm", "Ctrl+F1", "\x1b[1;5P", {X(94)}},
    {"xterm", "Ctrl+F10", "\x1b[21;5~", {X(103)}},
    {"xterm", "Alt+F1", "\x1b[1;3P", {X(104)}},
    {"xterm", "Alt+F10", "\x1b[21;3~", {X(113)}},
    {"xterm", "Shift+F11", "\x1b[23;2~", {X(135)}},
    {"xterm", "Shift+F12", "\x1b[24;2~", {X(136)}},
    {"xterm", "Ctrl+F11", "\x1b[23;5~", {X(137)}},
    {"xterm", "Ctrl+F12", "\x1b[24;5~", {X(138)}},
    {"xterm", "Alt+F11", "\x1b[23;3~", {X(139)}},
    {"xterm", "Alt+F12", "\x1b[24;3~", {X(140)}},
    {"old xterm", "Shift+F1", "\x1bO2P", {X(84)}},
    {"old xterm", "Ctrl+Up", "\x1bO5A", {X(141)}},
    // The keypad in application mode gives the main keys' characters.
    {"xterm", "keypad Enter", "\x1bOM", {"\r"}},
    {"xterm", "keypad 0", "\x1bOp", {"0"}},
    {"xterm", "keypad 9", "\x1bOy", {"9"}},
    {"xterm", "keypad +", "\x1bOk", {"+"}},
    {"xterm", "keypad -", "\x1bOm", {"-"}},
    {"xterm", "keypad *", "\x1bOj", {"*"}},
    {"xterm", "keypad /", "\x1bOo", {"/"}},
    {"xterm", "keypad .", "\x1bOn", {"."}},
    {"xterm", "keypad =", "\x1bOX", {"="}},
    // tmux (tmux-256color) and screen: Home and End in the VT220 form.
    {"tmux", "Home", "\x1b[1~", {X(71)}},
    {"tmux", "End", "\x1b[4~", {X(79)}},
    {"tmux", "Ctrl+Home", "\x1b[1;5H", {X(119)}},
    {"tmux", "Up", "\x1bOA", {X(72)}},
    {"tmux", "Ctrl+Left", "\x1b[1;5D", {X(115)}},
    {"tmux", "Shift+F1", "\x1b[1;2P", {X(84)}},
    {"tmux", "keypad Enter", "\x1bOM", {"\r"}},
    {"screen", "Up", "\x1bOA", {X(72)}},
    {"screen", "Home", "\x1b[1~", {X(71)}},
    {"screen", "End", "\x1b[4~", {X(79)}},
    {"screen", "F1", "\x1bOP", {X(59)}},
    {"screen", "F12", "\x1b[24~", {X(134)}},
    // The Linux console.
    {"linux", "F1", "\x1b[[A", {X(59)}},
    {"linux", "F5", "\x1b[[E", {X(63)}},
    {"linux", "F6", "\x1b[17~", {X(64)}},
    {"linux", "Shift+F1", "\x1b[25~", {X(84)}},
    {"linux", "Shift+F3", "\x1b[28~", {X(86)}},
    {"linux", "Shift+F8", "\x1b[34~", {X(91)}},
    {"linux", "Home", "\x1b[1~", {X(71)}},
    {"linux", "End", "\x1b[4~", {X(79)}},
    {"linux", "keypad 5", "\x1b[G", {X(76)}},
    // rxvt's own forms.
    {"rxvt", "Alt+Up", "\x1b\x1b[A", {X(152)}},
    {"rxvt", "Shift+Up", "\x1b[a", {X(72)}},
    {"rxvt", "Ctrl+Up", "\x1bOa", {X(141)}},
    {"rxvt", "Ctrl+Del", "\x1b[3^", {X(147)}},
    {"rxvt", "Shift+Ins", "\x1b[2$", {X(82)}},
    // Sequences with no PC key are one extended key, never Esc, never more.
    {"any", "unknown function key", "\x1b[99~", {X(0)}},
    {"any", "bracketed paste mark", "\x1b[200~", {X(0)}},
    {"any", "private sequence", "\x1b[?1;2c", {X(0)}},
    {"any", "unknown letter", "\x1b[1;5X", {X(0)}},
    {"any", "unknown SS3 key", "\x1bO~", {X(0)}},
    {"any", "cut short", "\x1b[1;5", {X(0)}},
    {"any", "Linux console form cut short", "\x1b[[", {X(0)}},
    // Several keys in one burst: type-ahead and pasted text.
    {"any", "two letters", "yn", {"y", "n"}},
    {"xterm", "Up, then y", "\x1b[Ay", {X(72), "y"}},
    {"xterm", "Up, Down", "\x1b[A\x1b[B", {X(72), X(80)}},
    {"xterm", "Alt+Y, then Enter", "\x1by\r", {X(21), "\r"}},
    {"xterm", "a sequence broken by a control byte", "\x1b[1\r", {X(0), "\r"}},
};

TEST(KeyDecoderTest, TerminalBytesGiveThePcKeys) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Printable(DecodeKeys(c.bytes)), Printable(c.keys)) << c.terminal << ": " << c.pressed;
  }
}

// Every byte string gives at least one key and takes every byte; no key is
// ever empty, and Esc comes only from a lone ESC.
TEST(KeyDecoderTest, AnyBytesGiveWholeKeys) {
  for (const Case& c : kCases) {
    for (std::size_t cut = 1; cut <= c.bytes.size(); ++cut) {
      const std::string bytes = c.bytes.substr(0, cut);
      std::size_t taken = 0;
      while (taken < bytes.size()) {
        const DecodedKey key = DecodeKey(std::string_view(bytes).substr(taken), true);
        ASSERT_GT(key.length, 0u) << c.pressed << " cut at " << cut;
        ASSERT_FALSE(key.key.empty()) << c.pressed << " cut at " << cut;
        if (key.key == "\x1b") {
          EXPECT_EQ(key.length, 1u) << c.pressed;
        }
        taken += key.length;
      }
      EXPECT_EQ(taken, bytes.size());
    }
  }
}

TEST(KeyDecoderTest, PartialSequencesWaitForMore) {
  for (const std::string bytes : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\x1b\x1b", "\xe2\x82"}) {
    EXPECT_EQ(DecodeKey(bytes, false).length, 0u) << Printable({bytes});
  }
  EXPECT_EQ(DecodeKey("\x1b[A", false).length, 3u);
  EXPECT_EQ(DecodeKey("y", false).length, 1u);
}

TEST(KeyAssemblerTest, BytesWithinTheDelayAfterEscBelongToIt) {
  const double delay = KeyAssembler::kEscapeDelaySeconds;
  KeyAssembler keys;
  keys.Add("\x1b", 10.0);
  EXPECT_EQ(keys.Next(10.0), "");
  EXPECT_TRUE(keys.waiting());
  EXPECT_DOUBLE_EQ(keys.deadline(), 10.0 + delay);
  keys.Add("[1;5", 10.0 + delay / 4);
  EXPECT_EQ(keys.Next(10.0 + delay / 4), "");
  keys.Add("D", 10.0 + delay / 2);
  EXPECT_EQ(keys.Next(10.0 + delay / 2), X(115));
  EXPECT_FALSE(keys.waiting());
}

TEST(KeyAssemblerTest, EscAloneIsEscOnceTheDelayHasPassed) {
  const double delay = KeyAssembler::kEscapeDelaySeconds;
  KeyAssembler keys;
  keys.Add("\x1b", 0.0);
  EXPECT_EQ(keys.Next(delay / 2), "");
  EXPECT_EQ(keys.Next(delay), "\x1b");
  EXPECT_EQ(keys.Next(delay), "");
}

// Esc typed ahead and a letter well after it are two keys, though both wait
// in the buffer when they are read; a letter within the delay makes Alt.
TEST(KeyAssemblerTest, LaterBytesStartKeysOfTheirOwn) {
  const double delay = KeyAssembler::kEscapeDelaySeconds;
  KeyAssembler apart;
  apart.Add("\x1b", 1.0);
  apart.Add("y", 1.0 + 3 * delay);
  EXPECT_EQ(apart.Next(1.0 + 3 * delay), "\x1b");
  EXPECT_EQ(apart.Next(1.0 + 3 * delay), "y");

  KeyAssembler together;
  together.Add("\x1b", 1.0);
  together.Add("y", 1.0 + delay / 2);
  EXPECT_EQ(together.Next(1.0 + 3 * delay), X(21));

  KeyAssembler split;
  split.Add("\xc3", 2.0);
  EXPECT_EQ(split.Next(2.0), "");
  split.Add("\xa9" "\x1b[A", 2.01);
  EXPECT_EQ(split.Next(2.01), "\x82");
  EXPECT_EQ(split.Next(2.01), X(72));
}

}  // namespace
}  // namespace bramble
