#include "common/control_file.h"

#include <array>
#include <cstdint>
#include <optional>

#include "common/failure.h"

namespace bramble {
namespace {

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kCtrlZ = 26;

// The longest line worth reading. No command word comes near it, so a longer
// line can stop here: cut or whole, it matches none of them. This keeps a
// huge file without line ends from being read whole into memory.
constexpr std::size_t kLongestUsefulLine = 256;

// The first line of `file`, or nothing when the file is empty or its first
// byte is Ctrl-Z. The file is read a chunk at a time and only as far as the
// line goes.
std::optional<std::string> ReadFirstLine(File& file) {
  std::array<std::uint8_t, 512> chunk{};
  std::string line;
  std::uint64_t offset = 0;
  bool after_taken_line_feed = false;  // the last byte taken was an LF
  while (line.size() <= kLongestUsefulLine) {
    const std::size_t got = file.ReadSomeAt(offset, chunk);
    if (got == 0) break;  // end of file ends the line
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint8_t byte = chunk[i];
      if (offset == 0 && i == 0 && byte == kCtrlZ) return std::nullopt;
      if (byte == kNul) continue;  // skipped as if it were not there
      if (byte == kCtrlZ) return line;
      if (byte == kCarriageReturn && !after_taken_line_feed) return line;
      after_taken_line_feed = byte == kLineFeed;
      line.push_back(static_cast<char>(byte));
    }
    offset += got;
  }
  if (offset == 0) return std::nullopt;
  return line;
}

}  // namespace

std::string ReadControlWord(FileSystem& files) {
  const auto file = files.Open(kControlFilePath, OpenMode::Read);
  std::optional<std::string> word = ReadFirstLine(*file);
  file->Close();
  if (!word) Fail(ErrorText::InputPastEndOfFile);
  return std::move(*word);
}

void WriteControlWord(FileSystem& files, std::string_view word, OpenMode mode) {
  std::string text(word);
  text += "\r\n";
  const auto file = files.Open(kControlFilePath, mode);
  file->WriteAt(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // On the disk before anyone acts on the word (a renewed file with its
  // name, at the close).
  file->Flush();
  file->Close();
}

}  // namespace bramble
