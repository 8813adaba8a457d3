// A folder of ROM files like a user's collection, for the menu's start: ROMs
// of 16 to 128 KB of random bytes, one in ten inside a zip of its own
// (deflated), a hundred to a folder, and a database of 6,275 games of which
// every other ROM is one.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/front_end_names.h"
#include "rom_scan/sha1.h"
#include "update/records/records.h"

namespace bramble::bench {

constexpr int kMenuGames = 6275;

inline std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

inline void WriteZipOfOne(const std::string& path, const std::string& member, const std::string& bytes) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot make " + path);
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  const zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, member.c_str(), source, 0);
  if (index < 0 ||
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0 ||
      zip_close(archive) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Makes roms/ with `roms` files in the current directory and returns the
// 64-byte keys of the database (kMenuGames of them).
inline std::vector<std::string> MakeRomFolder(int roms) {
  std::vector<std::string> keys;
  std::uint64_t state = 0x5EED0000u + static_cast<std::uint64_t>(roms);
  for (int n = 0; n < roms; ++n) {
    const std::string folder = std::string(kRomFolder) + "/set" + std::to_string(n / 100);
    if (n % 100 == 0) std::filesystem::create_directories(folder);
    std::string bytes((16 + SplitMix(state) % 113) * 1024, '\0');
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      const std::uint64_t word = SplitMix(state);
      for (int b = 0; b < 8; ++b)
        bytes[at + static_cast<std::size_t>(b)] = static_cast<char>(word >> (8 * b));
    }
    const std::string name = std::to_string(n) + ".rom";
    if (n % 10 == 9) {
      WriteZipOfOne(folder + "/" + std::to_string(n) + ".zip", name, bytes);
    } else {
      WriteFile(folder + "/" + name, bytes);
    }
    if (n % 2 == 0 && keys.size() < kMenuGames / 2) {
      std::string key = Sha1Hex(Sha1::Of(bytes));
      key.resize(kKeySize, ' ');
      keys.push_back(key);
    }
  }
  while (keys.size() < kMenuGames) {
    std::string key = "not a ROM " + std::to_string(keys.size());
    key.resize(kKeySize, ' ');
    keys.push_back(key);
  }
  return keys;
}

}  // namespace bramble::bench
