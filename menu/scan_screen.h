// What the menu shows while it looks through roms/: after half a second, how
// far the scan has come (files, bytes, the folder it is in), and from then on
// the keys are read while it runs: Esc (or Ctrl-C) stops the scan, and the
// menu shows the games found so far. Other keys are dropped then, so that
// none acts later by surprise; a scan that ends sooner leaves the keys typed
// meanwhile to the menu.
#pragma once

#include "rom_scan/rom_scan.h"
#include "update/screen/console.h"
#include "update/screen/text_screen.h"

namespace bramble {

// Rows of the scan's lines, below "Looking for your games in roms/ ...".
constexpr int kScanCountRow = 5;
constexpr int kScanFolderRow = 6;
constexpr int kScanKeyRow = 8;
// How long a scan runs before its progress is shown.
constexpr double kScanQuietSeconds = 0.5;

class ScanScreen final : public ScanWatcher {
 public:
  ScanScreen(TextScreen& screen, Console& console) : screen_(screen), console_(console) {}
  bool KeepScanning(const ScanProgress& progress) override;

 private:
  TextScreen& screen_;
  Console& console_;
};

}  // namespace bramble
