// The renewal of the menu's list of machines, run in a program of its own so
// that loader.exe reads no openMSX configuration itself (and links no XML
// reader): `installed_machines --write-cache FILE --parallel N` finds openMSX
// as the menu does, in the same environment, asks it about every
// configuration and writes the cache FILE; the menu then reads that file.
#pragma once

#include <filesystem>
#include <string_view>

#include "machines/installed_machines.h"

namespace bramble {

// The discoverer that runs PROGRAM for CACHE (no shell: the program and its
// arguments as they stand), its output thrown away, and waits for it while
// looking at the stop flag every few hundredths of a second; once the flag
// is up the program gets SIGTERM, which ends its openMSX, and is waited
// for (killed if it has not ended five seconds later). Throws when the program cannot be started, fails, is
// stopped, or leaves no cache it can read: the cache's list then stands.
machines::Discoverer ChildDiscoverer(std::filesystem::path program, std::filesystem::path cache);

// NAME in the folder of the running program (from /proc/self/exe); empty
// when that cannot be read.
std::filesystem::path ProgramBeside(std::string_view name);

}  // namespace bramble
