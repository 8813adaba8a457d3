// Files of a scan's fixtures in a temporary front-end directory, and a scan
// as a map from path to what it found there.
#pragma once

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "rom_scan/rom_scan.h"

namespace bramble::testing {

// The file, with the folders above it.
inline void Write(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  TempFrontEnd::WriteBytes(path, bytes);
}

inline std::map<std::string, std::vector<RomImage>> ByPath(const RomScan& scan) {
  std::map<std::string, std::vector<RomImage>> by_path;
  for (const RomFile& file : scan.Files()) by_path[file.path] = file.images;
  return by_path;
}

// Bytes that no compression shrinks, the same for a seed.
inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace bramble::testing
