// What the benchmark programs share: keys like ROM digests, titles of random
// letters, record files, the exchange sort on an array, and a console that
// shows nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "update/records/records.h"
#include "update/screen/console.h"

namespace bramble::bench {

// A key like a ROM digest: forty hex digits, padded with blanks.
inline std::string KeyOf(std::uint64_t n) {
  std::uint64_t h = n * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  std::string key;
  for (int part = 0; part < 3; ++part) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(h));
    key += digits;
  }
  key.resize(40);
  key.resize(kKeySize, ' ');
  return key;
}

// A title of 24 random characters from 'A' to 'z' (the letters and the six
// signs between them), padded with blanks: as unordered as a database that
// was appended to.
inline std::string RandomTitle(std::mt19937& random) {
  std::uniform_int_distribution<int> letter('A', 'z');
  std::string title(kTitleSize, ' ');
  for (std::size_t c = 0; c < 24; ++c) title[c] = static_cast<char>(letter(random));
  return title;
}

// Writes the records, in order, as the whole file at `path`.
inline void WriteRecords(const std::string& path, const std::vector<GameRecord>& records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& record : records) {
    out.write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The database's exchange sort on an array: each record against every later
// one, the two exchanged when the first has the greater title.
inline void ExchangeSort(std::vector<GameRecord>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      if (TitleGreater(records[i].bytes, records[j].bytes)) std::swap(records[i], records[j]);
    }
  }
}

// Nothing to show and no keys: enough for the sort, which only writes its
// percentage.
class SilentConsole final : public Console {
 public:
  std::string PollKey() override { return ""; }
  double ReadDayClock() override { return 0; }
  void IdleUntilClockStep() override {}
  void IdleUntilKey() override {}
  void Flush() override {}
};

}  // namespace bramble::bench
