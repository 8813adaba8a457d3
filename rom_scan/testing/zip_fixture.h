// Zip archives for the tests of the ROM scan and the menu, made with libzip.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bramble::testing {

// A zip archive of these members (a name ending in "/" is a folder), in the
// current directory's tree; the folders on the way are made.
inline void WriteZip(const std::string& path, const std::map<std::string, std::string>& members) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : members) {
    if (name.back() == '/') {
      ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Little-endian bytes of a value, `size` of them.
inline std::string LittleEndian(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

inline std::uint32_t Crc32(const std::string& data) {
  std::uint32_t c = 0xFFFFFFFF;
  for (const char byte : data) {
    c ^= static_cast<std::uint8_t>(byte);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return c ^ 0xFFFFFFFF;
}

// The bytes of an archive of stored members in this order, names repeated
// as given (which libzip would not write).
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
  const auto le = LittleEndian;
  std::string zip;
  std::string directory;
  for (const auto& [name, data] : members) {
    const std::uint64_t at = zip.size();
    const std::string sizes =
        le(Crc32(data), 4) + le(data.size(), 4) + le(data.size(), 4) + le(name.size(), 2);
    zip += "PK\x03\x04" + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + sizes + le(0, 2) + name + data;
    directory += "PK\x01\x02" + le(20, 2) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 4) + sizes + le(0, 2) +
                 le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(at, 4) + name;
  }
  const std::uint64_t directory_at = zip.size();
  zip += directory;
  zip += "PK\x05\x06" + le(0, 2) + le(0, 2) + le(members.size(), 2) + le(members.size(), 2) +
         le(directory.size(), 4) + le(directory_at, 4) + le(0, 2);
  return zip;
}

}  // namespace bramble::testing
