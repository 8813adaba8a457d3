/*
 * Classifies files by their names alone, without opening them. The ending decides the medium. For
 * disk images, DiskSetOf searches the name backwards for a closing part such as "(Disk 2 of 3)",
 * using ReadPart for the number and SkipCount for the total, and cuts it off to get a name that
 * the disks of one set share.
 */
#include "rom_scan/media_names.h"

#include <cctype>

namespace bramble {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `name` is folded, so the suffix must be given in lower case.
bool EndsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (Lower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsDiskListName(std::string_view name) { return EndsWithFolded(name, ".m3u"); }

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == ' ' || c == '_' || c == '-'; }

// Reads "disk"/"side" then the number at `at` of the folded stem; the
// number, with `at` moved past it, or 0.
int ReadPart(std::string_view folded, std::size_t& at) {
  const bool side = folded.substr(at, 4) == "side";
  if (!side && folded.substr(at, 4) != "disk") return 0;
  at += 4;
  while (at < folded.size() && IsSeparator(folded[at])) ++at;
  if (at >= folded.size()) return 0;
  // A side may be a single letter, a = 1 to z = 26, but not the start of a word: "side bx" goes on
  // to the digit test and fails there.
  if (side && folded[at] >= 'a' && folded[at] <= 'z' &&
      (at + 1 == folded.size() || !std::isalnum(static_cast<unsigned char>(folded[at + 1])))) {
    return folded[at++] - 'a' + 1;
  }
  int number = 0;
  const std::size_t first = at;
  while (at < folded.size() && IsDigit(folded[at]) && at - first < 3)
    number = number * 10 + (folded[at++] - '0');
  // No digit at all, or a fourth one, means this is not a disk number. A 0 is turned down by the
  // caller.
  if (at == first || (at < folded.size() && IsDigit(folded[at]))) return 0;
  return number;
}

// Past " of M" or "/M" at `at`, if there is one.
void SkipCount(std::string_view folded, std::size_t& at) {
  std::size_t next = at;
  while (next < folded.size() && IsSeparator(folded[next])) ++next;
  if (folded.substr(next, 2) == "of") {
    next += 2;
  } else if (next < folded.size() && folded[next] == '/') {
    ++next;
  } else {
    return;
  }
  while (next < folded.size() && IsSeparator(folded[next])) ++next;
  const std::size_t digits = next;
  while (next < folded.size() && IsDigit(folded[next])) ++next;
  // `at` moves only if a number follows. Otherwise the text stays unread, and DiskSetOf refuses
  // the name because the part does not reach the end.
  if (next > digits) at = next;
}

}  // namespace

RomMedia MediaOfName(std::string_view name) {
  for (const std::string_view disk : {".dsk", ".di1", ".di2"}) {
    if (EndsWithFolded(name, disk)) return RomMedia::kDisk;
  }
  for (const std::string_view tape : {".cas", ".wav"}) {
    if (EndsWithFolded(name, tape)) return RomMedia::kTape;
  }
  return RomMedia::kCartridge;
}

std::optional<DiskSetPart> DiskSetOf(std::string_view file_name) {
  if (MediaOfName(file_name) != RomMedia::kDisk) return std::nullopt;
  // A dot is certain to be found, since each disk ending starts with one.
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem = file_name.substr(0, dot);
  // Folding keeps the length, so positions found in `folded` also hold in `stem`, which keeps the
  // letter case for the set's name.
  std::string folded(stem);
  for (char& c : folded) c = Lower(c);
  // The last "disk" or "side" that starts a part reaching to the stem's end.
  for (std::size_t start = folded.size(); start-- > 0;) {
    // The part nearest the end wins: "Quest Disk 2 Side B.dsk" is number 2 of the set "Quest Disk
    // 2.dsk".
    if (folded.compare(start, 4, "disk") != 0 && folded.compare(start, 4, "side") != 0) continue;
    std::size_t before = start;
    const bool opened = before > 0 && (folded[before - 1] == '(' || folded[before - 1] == '[');
    if (opened) --before;
    // The word must stand apart from what precedes it, so "QuestDisk 2" is no part, while ")(Disk
    // 2" is.
    if (before > 0 && !IsSeparator(folded[before - 1]) && folded[before - 1] != ')' &&
        folded[before - 1] != ']')
      continue;
    std::size_t at = start;
    const int number = ReadPart(folded, at);
    if (number <= 0) continue;
    SkipCount(folded, at);
    if (opened) {
      if (at >= folded.size() || (folded[at] != ')' && folded[at] != ']')) continue;
      ++at;
    }
    while (at < folded.size() && folded[at] == ' ') ++at;
    if (at != folded.size()) continue;
    while (before > 0 && IsSeparator(stem[before - 1])) --before;
    if (before == 0) return std::nullopt;  // nothing but the part: no name to group by
    // For "Quest (Disk 2 of 3).dsk" `start` is 7 and `before` goes from 7 to 6 at the bracket and
    // to 5 at the blank, which gives "Quest" + ".dsk" and 2.
    return DiskSetPart{std::string(stem.substr(0, before)) + std::string(file_name.substr(dot)), number};
  }
  return std::nullopt;
}

}  // namespace bramble
