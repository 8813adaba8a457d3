// The demo menu, loader.exe: lists the games of the database, marks the ones
// whose ROM is in roms/, and leaves in the control file what the user chose:
// "msx" to play the highlighted game, "update 1" or "update 2" for an update,
// or "exit".
#pragma once

#include <string>

#include "common/file_system.h"
#include "menu/details_line.h"
#include "menu/dump_tags.h"
#include "menu/game_machines.h"
#include "menu/menu_cursor.h"
#include "menu/menu_database.h"
#include "menu/menu_drawing.h"
#include "menu/menu_game.h"
#include "menu/menu_layout.h"
#include "menu/menu_list.h"
#include "update/screen/console.h"
#include "update/screen/text_screen.h"

namespace bramble {

// Shows the menu and reads keys until the user chooses, then leaves the
// choice in the files and returns the command word written. MACHINES tells
// which machine can run each game; without it msx.bat takes the machine the
// settings name.
std::string RunMenu(TextScreen& screen, Console& console, FileSystem& files,
                    MachineSource* machines = nullptr);

}  // namespace bramble
