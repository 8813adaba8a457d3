// Record bytes for tests: fields padded to width, records of both layouts,
// files joined from records and cut into them again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "update/records/records.h"

namespace bramble::testing {

inline std::string Padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// A game record of 115 bytes; key and title padded with blanks.
inline std::string Game(const std::string& key, const std::string& title,
                        const std::string& settings = "210") {
  return Padded(key, kKeySize) + Padded(title, kTitleSize) + settings;
}

// A catalogue record of 112 bytes; the title is given as stored ("_", "~").
inline std::string CatalogueEntry(const std::string& key, const std::string& title) {
  return Padded(key, kKeySize) + Padded(title, kTitleSize, '_');
}

// The bytes of a file made of `records`, in order.
inline std::string Joined(const std::vector<std::string>& records) {
  std::string bytes;
  for (const auto& record : records) bytes += record;
  return bytes;
}

// Record n (from 1) of a file's bytes.
inline std::string RecordOf(const std::string& bytes, std::size_t n, std::size_t size = kGameRecordSize) {
  return bytes.substr((n - 1) * size, size);
}

// The whole records of `bytes`, each `size` bytes; a partial tail is left out.
inline std::vector<std::string> WholeRecords(std::string_view bytes, std::size_t size) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    records.emplace_back(bytes.substr(at, size));
  }
  return records;
}

}  // namespace bramble::testing
