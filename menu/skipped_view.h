// The files of roms/ the scan passed over, as the menu shows them: counted
// on the status line, listed in place of the games at a key.
#pragma once

#include <string>
#include <vector>

#include "menu/menu_layout.h"
#include "rom_scan/skipped_files.h"
#include "update/screen/text_screen.h"

namespace bramble {

// For the status line: "3 files skipped: F8", empty when none was.
std::string SkippedCount(const std::vector<SkippedFile>& skipped);

// The list rows: a heading, then each file and why, in path order, as many
// as there is room for and then how many more.
void DrawSkippedFiles(TextScreen& screen, const MenuLayout& layout, const std::vector<SkippedFile>& skipped);

}  // namespace bramble
