/*
 * Checks the decoder that turns raw terminal bytes into PC key strings, first on whole byte
 * strings and then as a buffer fed over time. One table of bytes and expected keys drives two
 * tests: one compares the exact keys, the other cuts each byte string at every length and walks
 * through the pieces. The flag passed to DecodeKey decides what an unfinished sequence gives:
 * length 0 when false, a key when true. The KeyAssembler tests hand in the clock as plain seconds,
 * so they never sleep; bytes enter through Add and leave one key at a time through Next, an empty
 * string meaning that no key is ready.
 */
#include "common/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramble {
namespace {

// Both sides of a comparison pass through here, so a failure shows byte values instead of raw
// control characters. The brackets keep key boundaries in the text: {"y", "n"} gives "[121 ][110
// ]", while a single key "yn" would give "[121 110 ]" and compare unequal.
std::string Printable(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    text += '[';
    // Where char is signed, the byte 0x82 would print as -126 without the cast; with it, it prints
    // as 130.
    for (const char c : key) text += std::to_string(static_cast<unsigned char>(c)) + ' ';
    text += ']';
  }
  return text;
}

// What the terminals send for each key, raw, and the PC keys it must give.
struct Case {
  // A label for failure messages only. The decoder is never told which terminal sent the bytes, so
  // the forms of all the terminals here have to be decodable side by side.
  const char* terminal;
  const char* pressed;
  // A std::string, not a char pointer, because the Ctrl-@ row holds a NUL byte. That row must give
  // the length itself, as std::string(1, '\0'); a plain literal would end at the NUL and leave the
  // row empty.
  std::string bytes;
  // In the order typed; more than one where the bytes hold several keys or a broken sequence
  // followed by a key.
  std::vector<std::string> keys;
};

// When adding a row, mind that a hex escape swallows every hex digit after it: "\x1ba" would be
// one oversized escape, so ESC followed by a digit or a letter from a to f is written as two
// adjacent literals, as for Alt+A and Alt+1. ExtendedKey(0) is the expected answer wherever the
// input has no PC key.
const Case kCases[] = {
    // Ordinary keys.
    {"any", "y", "y", {"y"}},
    {"any", "Enter", "\r", {"\r"}},
    {"any", "Esc alone", "\x1b", {"\x1b"}},
    {"any", "Backspace", "\x7f", {"\b"}},
    {"any", "Ctrl+H", "\b", {"\b"}},
    {"any", "Ctrl-C", "\x03", {"\x03"}},
    {"any", "Ctrl-\\", "\x1c", {"\x1c"}},
    {"any", "Ctrl-@", std::string(1, '\0'), {ExtendedKey(3)}},
    {"any", "Tab", "\t", {"\t"}},
    {"UTF-8", "e acute", "\xc3\xa9", {"\x82"}},
    {"UTF-8", "pound sign", "\xc2\xa3", {"\x9c"}},
    {"UTF-8", "euro sign, not on the PC", "\xe2\x82\xac", {ExtendedKey(0)}},
    {"UTF-8", "emoji", "\xf0\x9f\x98\x80", {ExtendedKey(0)}},
    {"UTF-8", "a stray continuation byte", "\xa9", {ExtendedKey(0)}},
    {"UTF-8", "half a character, then a key", "\xc3y", {ExtendedKey(0), "y"}},
    // Alt with a character: ESC and the character.
    {"xterm", "Alt+Y", "\x1by", {ExtendedKey(21)}},
    {"xterm", "Alt+Shift+Y", "\x1bY", {ExtendedKey(21)}},
    {"xterm", "Alt+K", "\x1bk", {ExtendedKey(37)}},
    {"xterm", "Alt+Q", "\x1bq", {ExtendedKey(16)}},
    {"xterm", "Alt+P", "\x1bp", {ExtendedKey(25)}},
    {"xterm",
     "Alt+A",
     "\x1b"
     "a",
     {ExtendedKey(30)}},
    {"xterm", "Alt+L", "\x1bl", {ExtendedKey(38)}},
    {"xterm", "Alt+Z", "\x1bz", {ExtendedKey(44)}},
    {"xterm", "Alt+M", "\x1bm", {ExtendedKey(50)}},
    {"xterm",
     "Alt+1",
     "\x1b"
     "1",
     {ExtendedKey(120)}},
    {"xterm",
     "Alt+9",
     "\x1b"
     "9",
     {ExtendedKey(128)}},
    {"xterm",
     "Alt+0",
     "\x1b"
     "0",
     {ExtendedKey(129)}},
    {"xterm", "Alt+-", "\x1b-", {ExtendedKey(130)}},
    {"xterm", "Alt+=", "\x1b=", {ExtendedKey(131)}},
    {"xterm", "Alt+[ alone", "\x1b[", {ExtendedKey(26)}},
    {"xterm", "Alt+O alone", "\x1bO", {ExtendedKey(24)}},
    {"xterm", "Alt+Enter", "\x1b\r", {ExtendedKey(28)}},
    {"xterm", "Alt+Backspace", "\x1b\x7f", {ExtendedKey(14)}},
    {"xterm", "Alt+Esc", "\x1b\x1b", {ExtendedKey(1)}},
    {"xterm", "Alt+euro sign", "\x1b\xe2\x82\xac", {ExtendedKey(0)}},
    {"xterm", "Alt+Y by modifyOtherKeys", "\x1b[27;3;121~", {ExtendedKey(21)}},
    {"kitty", "Alt+Y", "\x1b[121;3u", {ExtendedKey(21)}},
    // Cursor and editing keys, normal and application cursor mode.
    {"xterm", "Up", "\x1b[A", {ExtendedKey(72)}},
    {"xterm", "Up, application mode", "\x1bOA", {ExtendedKey(72)}},
    {"xterm", "Down", "\x1b[B", {ExtendedKey(80)}},
    {"xterm", "Right", "\x1bOC", {ExtendedKey(77)}},
    {"xterm", "Left", "\x1b[D", {ExtendedKey(75)}},
    {"xterm", "Home", "\x1b[H", {ExtendedKey(71)}},
    {"xterm", "Home, application mode", "\x1bOH", {ExtendedKey(71)}},
    {"xterm", "End", "\x1b[F", {ExtendedKey(79)}},
    {"xterm", "End, application mode", "\x1bOF", {ExtendedKey(79)}},
    {"xterm", "Ins", "\x1b[2~", {ExtendedKey(82)}},
    {"xterm", "Del", "\x1b[3~", {ExtendedKey(83)}},
    {"xterm", "PgUp", "\x1b[5~", {ExtendedKey(73)}},
    {"xterm", "PgDn", "\x1b[6~", {ExtendedKey(81)}},
    {"xterm", "Shift+Up", "\x1b[1;2A", {ExtendedKey(72)}},
    {"xterm", "Shift+Del", "\x1b[3;2~", {ExtendedKey(83)}},
    {"xterm", "Ctrl+Left", "\x1b[1;5D", {ExtendedKey(115)}},
    {"xterm", "Ctrl+Right", "\x1b[1;5C", {ExtendedKey(116)}},
    {"xterm", "Ctrl+End", "\x1b[1;5F", {ExtendedKey(117)}},
    {"xterm", "Ctrl+PgDn", "\x1b[6;5~", {ExtendedKey(118)}},
    {"xterm", "Ctrl+Home", "\x1b[1;5H", {ExtendedKey(119)}},
    {"xterm", "Ctrl+PgUp", "\x1b[5;5~", {ExtendedKey(132)}},
    {"xterm", "Ctrl+Up", "\x1b[1;5A", {ExtendedKey(141)}},
    {"xterm", "Ctrl+Down", "\x1b[1;5B", {ExtendedKey(145)}},
    {"xterm", "Ctrl+Ins", "\x1b[2;5~", {ExtendedKey(146)}},
    {"xterm", "Ctrl+Del", "\x1b[3;5~", {ExtendedKey(147)}},
    {"xterm", "Ctrl+Shift+Del", "\x1b[3;6~", {ExtendedKey(147)}},
    {"xterm", "Alt+Home", "\x1b[1;3H", {ExtendedKey(151)}},
    {"xterm", "Alt+Up", "\x1b[1;3A", {ExtendedKey(152)}},
    {"xterm", "Alt+PgUp", "\x1b[5;3~", {ExtendedKey(153)}},
    {"xterm", "Alt+Left", "\x1b[1;3D", {ExtendedKey(155)}},
    {"xterm", "Alt+Right", "\x1b[1;3C", {ExtendedKey(157)}},
    {"xterm", "Alt+End", "\x1b[1;3F", {ExtendedKey(159)}},
    {"xterm", "Alt+Down", "\x1b[1;3B", {ExtendedKey(160)}},
    {"xterm", "Alt+PgDn", "\x1b[6;3~", {ExtendedKey(161)}},
    {"xterm", "Alt+Ins", "\x1b[2;3~", {ExtendedKey(162)}},
    {"xterm", "Alt+Del", "\x1b[3;3~", {ExtendedKey(163)}},
    {"xterm", "Meta+Up", "\x1b[1;9A", {ExtendedKey(152)}},
    {"xterm", "Shift+Tab", "\x1b[Z", {ExtendedKey(15)}},
    {"xterm", "keypad 5 without Num Lock", "\x1b[E", {ExtendedKey(76)}},
    // Function keys.
    {"xterm", "F1", "\x1bOP", {ExtendedKey(59)}},
    {"xterm", "F4", "\x1bOS", {ExtendedKey(62)}},
    {"xterm", "F5", "\x1b[15~", {ExtendedKey(63)}},
    {"xterm", "F6", "\x1b[17~", {ExtendedKey(64)}},
    {"xterm", "F10", "\x1b[21~", {ExtendedKey(68)}},
    {"xterm", "F11", "\x1b[23~", {ExtendedKey(133)}},
    {"xterm", "F12", "\x1b[24~", {ExtendedKey(134)}},
    {"xterm", "Shift+F1", "\x1b[1;2P", {ExtendedKey(84)}},
    {"xterm", "Shift+F10", "\x1b[21;2~", {ExtendedKey(93)}},
    {"xterm", "Ctrl+F1", "\x1b[1;5P", {ExtendedKey(94)}},
    {"xterm", "Ctrl+F10", "\x1b[21;5~", {ExtendedKey(103)}},
    {"xterm", "Alt+F1", "\x1b[1;3P", {ExtendedKey(104)}},
    {"xterm", "Alt+F10", "\x1b[21;3~", {ExtendedKey(113)}},
    {"xterm", "Shift+F11", "\x1b[23;2~", {ExtendedKey(135)}},
    {"xterm", "Shift+F12", "\x1b[24;2~", {ExtendedKey(136)}},
    {"xterm", "Ctrl+F11", "\x1b[23;5~", {ExtendedKey(137)}},
    {"xterm", "Ctrl+F12", "\x1b[24;5~", {ExtendedKey(138)}},
    {"xterm", "Alt+F11", "\x1b[23;3~", {ExtendedKey(139)}},
    {"xterm", "Alt+F12", "\x1b[24;3~", {ExtendedKey(140)}},
    {"old xterm", "Shift+F1", "\x1bO2P", {ExtendedKey(84)}},
    {"old xterm", "Ctrl+Up", "\x1bO5A", {ExtendedKey(141)}},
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
    {"tmux", "Home", "\x1b[1~", {ExtendedKey(71)}},
    {"tmux", "End", "\x1b[4~", {ExtendedKey(79)}},
    {"tmux", "Ctrl+Home", "\x1b[1;5H", {ExtendedKey(119)}},
    {"tmux", "Up", "\x1bOA", {ExtendedKey(72)}},
    {"tmux", "Ctrl+Left", "\x1b[1;5D", {ExtendedKey(115)}},
    {"tmux", "Shift+F1", "\x1b[1;2P", {ExtendedKey(84)}},
    {"tmux", "keypad Enter", "\x1bOM", {"\r"}},
    {"screen", "Up", "\x1bOA", {ExtendedKey(72)}},
    {"screen", "Home", "\x1b[1~", {ExtendedKey(71)}},
    {"screen", "End", "\x1b[4~", {ExtendedKey(79)}},
    {"screen", "F1", "\x1bOP", {ExtendedKey(59)}},
    {"screen", "F12", "\x1b[24~", {ExtendedKey(134)}},
    // The Linux console.
    {"linux", "F1", "\x1b[[A", {ExtendedKey(59)}},
    {"linux", "F5", "\x1b[[E", {ExtendedKey(63)}},
    {"linux", "F6", "\x1b[17~", {ExtendedKey(64)}},
    {"linux", "Shift+F1", "\x1b[25~", {ExtendedKey(84)}},
    {"linux", "Shift+F3", "\x1b[28~", {ExtendedKey(86)}},
    {"linux", "Shift+F8", "\x1b[34~", {ExtendedKey(91)}},
    {"linux", "Home", "\x1b[1~", {ExtendedKey(71)}},
    {"linux", "End", "\x1b[4~", {ExtendedKey(79)}},
    {"linux", "keypad 5", "\x1b[G", {ExtendedKey(76)}},
    // rxvt's own forms.
    {"rxvt", "Alt+Up", "\x1b\x1b[A", {ExtendedKey(152)}},
    {"rxvt", "Shift+Up", "\x1b[a", {ExtendedKey(72)}},
    {"rxvt", "Ctrl+Up", "\x1bOa", {ExtendedKey(141)}},
    {"rxvt", "Ctrl+Del", "\x1b[3^", {ExtendedKey(147)}},
    {"rxvt", "Shift+Ins", "\x1b[2$", {ExtendedKey(82)}},
    // Sequences with no PC key are one extended key, never Esc, never more.
    {"any", "unknown function key", "\x1b[99~", {ExtendedKey(0)}},
    {"any", "bracketed paste mark", "\x1b[200~", {ExtendedKey(0)}},
    {"any", "private sequence", "\x1b[?1;2c", {ExtendedKey(0)}},
    {"any", "unknown letter", "\x1b[1;5X", {ExtendedKey(0)}},
    {"any", "unknown SS3 key", "\x1bO~", {ExtendedKey(0)}},
    {"any", "cut short", "\x1b[1;5", {ExtendedKey(0)}},
    {"any", "Linux console form cut short", "\x1b[[", {ExtendedKey(0)}},
    // Several keys in one burst: type-ahead and pasted text.
    {"any", "two letters", "yn", {"y", "n"}},
    {"xterm", "Up, then y", "\x1b[Ay", {ExtendedKey(72), "y"}},
    {"xterm", "Up, Down", "\x1b[A\x1b[B", {ExtendedKey(72), ExtendedKey(80)}},
    {"xterm", "Alt+Y, then Enter", "\x1by\r", {ExtendedKey(21), "\r"}},
    {"xterm", "a sequence broken by a control byte", "\x1b[1\r", {ExtendedKey(0), "\r"}},
};

TEST(KeyDecoderTest, TerminalBytesGiveThePcKeys) {
  for (const Case& c : kCases) {
    // DecodeKeys gets no times and no later bytes, so an unfinished tail must still become a key:
    // "\x1b[1;5" gives ExtendedKey(0) here, though DecodeKey with false would ask for more. EXPECT
    // lets the loop go on, so one run reports every failing row.
    EXPECT_EQ(Printable(DecodeKeys(c.bytes)), Printable(c.keys)) << c.terminal << ": " << c.pressed;
  }
}

// Every byte string gives at least one key and takes every byte; no key is
// ever empty, and Esc comes only from a lone ESC.
TEST(KeyDecoderTest, AnyBytesGiveWholeKeys) {
  for (const Case& c : kCases) {
    // Starts at 1 because an empty string has no key to give, and includes the full length so the
    // uncut row is walked too. The six bytes of "\x1b[1;5D" thus give six strings, five of them
    // cut short.
    for (std::size_t cut = 1; cut <= c.bytes.size(); ++cut) {
      const std::string bytes = c.bytes.substr(0, cut);
      std::size_t taken = 0;
      while (taken < bytes.size()) {
        // True says that no more bytes will come, so length 0 is not an allowed answer here.
        const DecodedKey key = DecodeKey(std::string_view(bytes).substr(taken), true);
        // ASSERT, not EXPECT: a length of 0 would leave `taken` where it is and the loop would
        // never end.
        ASSERT_GT(key.length, 0u) << c.pressed << " cut at " << cut;
        ASSERT_FALSE(key.key.empty()) << c.pressed << " cut at " << cut;
        // A longer sequence reported as Esc would look like the user pressing Esc, so that key may
        // stand for exactly one byte.
        if (key.key == "\x1b") {
          EXPECT_EQ(key.length, 1u) << c.pressed;
        }
        taken += key.length;
      }
      // The loop also ends when a length runs past the end, for instance 2 with one byte left;
      // only this check notices that.
      EXPECT_EQ(taken, bytes.size());
    }
  }
}

TEST(KeyDecoderTest, PartialSequencesWaitForMore) {
  // Each of these can still grow into something longer: "\x1b\x1b" is Alt+Esc if nothing follows
  // but also the start of rxvt's Alt+Up, and "\xe2\x82" is two of the euro sign's three bytes.
  for (const std::string bytes : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;5", "\x1b[[", "\x1b\x1b", "\xe2\x82"}) {
    EXPECT_EQ(DecodeKey(bytes, false).length, 0u) << Printable({bytes});
  }
  // A complete key is taken at once even though more bytes may come; only unfinished ones wait.
  EXPECT_EQ(DecodeKey("\x1b[A", false).length, 3u);
  EXPECT_EQ(DecodeKey("y", false).length, 1u);
}

TEST(KeyAssemblerTest, BytesWithinTheDelayAfterEscBelongToIt) {
  const double delay = KeyAssembler::kEscapeDelaySeconds;
  KeyAssembler keys;
  keys.Add("\x1b", 10.0);
  EXPECT_EQ(keys.Next(10.0), "");
  EXPECT_TRUE(keys.waiting());
  // The deadline counts from the time given to Add for the ESC.
  EXPECT_DOUBLE_EQ(keys.deadline(), 10.0 + delay);
  keys.Add("[1;5", 10.0 + delay / 4);
  // The buffer now holds "\x1b[1;5", still without its final letter, so there is still no key.
  EXPECT_EQ(keys.Next(10.0 + delay / 4), "");
  keys.Add("D", 10.0 + delay / 2);
  // The last byte completes Ctrl+Left halfway through the delay, and the key comes out without
  // waiting for the deadline.
  EXPECT_EQ(keys.Next(10.0 + delay / 2), ExtendedKey(115));
  EXPECT_FALSE(keys.waiting());
}

TEST(KeyAssemblerTest, WaitsLastUntilTheDeadlineAndNoLongerThanTheLongest) {
  KeyAssembler idle;
  EXPECT_EQ(idle.WaitMilliseconds(0.0, 100), 100);  // nothing waits: the longest

  KeyAssembler keys;
  // Next is not called in this test, so Add alone must set the deadline. The expected numbers
  // below rest on a delay of 0.05 s and have to change with it.
  keys.Add("\x1b", 0.0);  // deadline 0.05
  const struct {
    double now;
    int longest;
    // For example, at 0.025 there are 25 ms left, and one more makes 26, so that a wait ends after
    // the deadline and not just short of it.
    int expected;
  } cases[] = {
      {0.0, 100, 51},  // the deadline, and a millisecond past it
      {0.0, 20, 20},   // never past the longest
      {0.025, 100, 26},
      {0.2, 100, 0},  // past the deadline: at once
  };
  for (const auto& c : cases) {
    // One assembler serves all the rows, so asking for the wait must not use up the waiting ESC.
    EXPECT_EQ(keys.WaitMilliseconds(c.now, c.longest), c.expected) << c.now << " " << c.longest;
  }
}

TEST(KeyAssemblerTest, EscAloneIsEscOnceTheDelayHasPassed) {
  const double delay = KeyAssembler::kEscapeDelaySeconds;
  KeyAssembler keys;
  keys.Add("\x1b", 0.0);
  EXPECT_EQ(keys.Next(delay / 2), "");
  // Exactly at the deadline counts as passed. Starting from 0.0 keeps the comparison exact, with
  // no rounding from an addition.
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
  // Both bytes are already buffered, yet the gap of three delays separates them. This needs the
  // arrival time of the bytes, since the time given to Next is the same for both keys.
  EXPECT_EQ(apart.Next(1.0 + 3 * delay), "\x1b");
  EXPECT_EQ(apart.Next(1.0 + 3 * delay), "y");

  KeyAssembler together;
  together.Add("\x1b", 1.0);
  together.Add("y", 1.0 + delay / 2);
  // Read long after the deadline, but the bytes came half a delay apart, so they are still Alt+Y:
  // the gap between the bytes decides, not the moment of reading.
  EXPECT_EQ(together.Next(1.0 + 3 * delay), ExtendedKey(21));

  KeyAssembler split;
  split.Add("\xc3", 2.0);
  // Half a UTF-8 character waits just as a lone ESC does.
  EXPECT_EQ(split.Next(2.0), "");
  split.Add(
      "\xa9"
      "\x1b[A",
      2.01);
  // One Add brought the end of the first character and a whole Up sequence; each call to Next
  // hands out one key and leaves the rest for the following call.
  EXPECT_EQ(split.Next(2.01), "\x82");
  EXPECT_EQ(split.Next(2.01), ExtendedKey(72));
}

}  // namespace
}  // namespace bramble
