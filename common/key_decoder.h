// The bytes a terminal sends, decoded into the keys a PC keyboard gives: one
// character for an ordinary key, or character 0 and the PC scan code for an
// extended key. Pure: no terminal, no clock of its own, so both programs use
// it and tests feed it byte tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bramble {

// An extended key: character 0, then the scan code.
inline std::string ExtendedKey(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// What the system gives for a sequence or character that has no PC key of its
// own: one extended key with scan code 0. It ends a press-any-key wait and
// the prompts pass over it.
std::string UnknownKey();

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
