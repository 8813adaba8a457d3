// ReadControlWord on any bytes, against a small decoder of the line rule
// written here from the rule itself: NUL skipped; Ctrl-Z or the end ends the
// line; CR ends it unless the last byte taken was an LF; an empty file or a
// first byte Ctrl-Z is "Input past end of file". A line longer than any
// command word may come back cut, but then still longer than any of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/testing/temp_front_end.h"

namespace {

std::optional<std::string> FirstLine(const std::string& bytes) {
  if (bytes.empty() || bytes[0] == 26) return std::nullopt;
  std::string line;
  bool last_taken_was_line_feed = false;
  for (const char c : bytes) {
    if (c == 0) continue;
    if (c == 26) break;
    if (c == 13 && !last_taken_was_line_feed) break;
    last_taken_was_line_feed = c == 10;
    line.push_back(c);
  }
  return line;
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "control word: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // One directory for the whole session: making one per input costs more
  // than the read itself.
  static bramble::testing::TempFrontEnd dir;
  bramble::testing::TempFrontEnd::WriteBytes(bramble::kControlFilePath, bytes);

  const std::optional<std::string> expected = FirstLine(bytes);
  std::optional<std::string> word;
  try {
    word = bramble::ReadControlWord(bramble::PosixFileSystem());
  } catch (const bramble::Failure& failure) {
    if (failure.text() != bramble::ErrorText::InputPastEndOfFile) Broken("unexpected failure");
    if (expected) Broken("failed on a readable file");
    return 0;
  }
  if (!expected) Broken("read a word from an empty file or one starting with Ctrl-Z");
  if (*word == *expected) return 0;
  // Cut short: then a prefix, and longer than every command word.
  if (word->size() < 16 || !expected->starts_with(*word)) Broken("wrong word");
  return 0;
}
