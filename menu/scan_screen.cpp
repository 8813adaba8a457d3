#include "menu/scan_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/code_page.h"

namespace bramble {
namespace {

constexpr int kLightGrey = 7, kWhite = 15;
constexpr int kTextColumn = 5;

void Line(TextScreen& screen, int row, int colour, std::string_view line) {
  // A folder's name is the user's, UTF-8 as a rule: in code page 437 as the
  // file-name titles are, a control byte or a byte that is no UTF-8 as "?".
  std::string text = Utf8ToCodePage437(line);
  // As much as the screen has room for, which is the terminal's width.
  const auto room = static_cast<std::size_t>(std::max(screen.columns() - kTextColumn, 4));
  if (text.size() > room) text = "..." + text.substr(text.size() - (room - 3));
  screen.SetForeground(kLightGrey);
  screen.Locate(1, row);
  screen.WriteText(std::string(static_cast<std::size_t>(screen.columns()), ' '));
  screen.SetForeground(colour);
  screen.Locate(kTextColumn, row);
  screen.WriteText(text);
}

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

bool ScanScreen::KeepScanning(const ScanProgress& progress) {
  // A short scan leaves the keys typed meanwhile to the menu.
  if (progress.seconds < kScanQuietSeconds) return true;
  for (std::string key; !(key = console_.PollKey()).empty();) {
    if (key == "\x1b" || key == "\x03") return false;
  }
  const std::string count = progress.walking
                                ? std::to_string(progress.found) + " files found so far"
                                : std::to_string(progress.read) + " of " + std::to_string(progress.to_read) +
                                      " files read, " + Megabytes(progress.bytes);
  Line(screen_, kScanCountRow, kLightGrey, count);
  Line(screen_, kScanFolderRow, kLightGrey, "in " + progress.folder + "/");
  Line(screen_, kScanKeyRow, kWhite, "Esc shows the games found so far.");
  screen_.Locate(1, kScanCountRow);
  console_.Flush();
  return true;
}

}  // namespace bramble
