// What the benchmark programs share: keys like ROM digests, titles of random
// letters, record files, the exchange sort and the merge on arrays (each in
// its competent and its literal way), and a console that shows nothing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "update/records/records.h"
#include "update/screen/console.h"
#include "update/update_runs.h"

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

// The database's exchange sort on an array, in two ways with the same
// comparisons and the same exchanges; each returns its exchanges. Each
// record is compared against every later one, and the two exchanged when
// the first has the greater title.
//
// The competent way, the floor the sort is measured against: record i is
// held in a buffer for its whole step, an exchange copies record j into the
// other buffer and the held record to j (two copies), and position i is
// written once, when its step ends.
inline std::uint64_t HeldExchangeSort(std::vector<GameRecord>& records) {
  std::uint64_t exchanges = 0;
  GameRecord first;
  GameRecord second;
  for (std::size_t i = 0; i < records.size(); ++i) {
    GameRecord* held = &first;
    GameRecord* other = &second;
    *held = records[i];
    bool exchanged = false;
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      if (TitleGreater(held->bytes, records[j].bytes)) {
        *other = records[j];
        records[j] = *held;
        std::swap(held, other);
        exchanged = true;
        ++exchanges;
      }
    }
    if (exchanged) records[i] = *held;
  }
  return exchanges;
}

// The literal way: the two records swapped in the array (three copies).
inline std::uint64_t SwapExchangeSort(std::vector<GameRecord>& records) {
  std::uint64_t exchanges = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      if (TitleGreater(records[i].bytes, records[j].bytes)) {
        std::swap(records[i], records[j]);
        ++exchanges;
      }
    }
  }
  return exchanges;
}

// How the in-memory merges compare a database record's key with the
// incoming one's.
enum class KeyCompare {
  // The competent way, the floor: the first eight bytes as one load, the
  // rest with memcmp only when those are equal.
  Head,
  // The literal way: memcmp of all 64 bytes.
  Memcmp,
};

// The merge pass of an update file (settings compared and kept as they
// come), answered with "Chanche all", on an array: every source game looked
// for from the first record, copied out when found, rewritten when its title
// or settings differ, appended when new. Returns the counts as
// MergeIntoDatabase does.
template <KeyCompare compare>
MergeCounts MergeInMemory(std::vector<GameRecord>& database, const std::vector<GameRecord>& source) {
  MergeCounts counts;
  GameRecord incoming;
  GameRecord stored;
  for (const GameRecord& from_file : source) {
    incoming = from_file;
    std::uint64_t head;
    std::memcpy(&head, incoming.bytes.data(), sizeof head);
    std::size_t match = database.size();
    for (std::size_t j = 0; j < database.size(); ++j) {
      const std::uint8_t* key = database[j].bytes.data();
      bool equal;
      if constexpr (compare == KeyCompare::Head) {
        std::uint64_t other;
        std::memcpy(&other, key, sizeof other);
        equal = other == head && std::memcmp(key + 8, incoming.bytes.data() + 8, kKeySize - 8) == 0;
      } else {
        equal = std::memcmp(key, incoming.bytes.data(), kKeySize) == 0;
      }
      if (equal) {
        stored = database[j];
        match = j;
        break;
      }
    }
    if (match == database.size()) {
      database.push_back(incoming);
      ++counts.added;
    } else if (std::memcmp(stored.bytes.data() + kTitleOffset, incoming.bytes.data() + kTitleOffset,
                           kTitleSize + kSettingsSize) != 0) {
      ++counts.differing;
      database[match] = incoming;
      ++counts.modified;
    }
  }
  return counts;
}

// The whole file at `path`, as records; a trailing part record is left out.
inline std::vector<GameRecord> ReadRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<GameRecord> records;
  for (GameRecord record; in.read(reinterpret_cast<char*>(record.bytes.data()), kGameRecordSize);) {
    records.push_back(record);
  }
  return records;
}

// Puts the file at `path` on the disk, as a database is long before a run
// starts, so that a run's own flush writes only what the run changed.
inline void PutOnDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush " + path);
  ::close(fd);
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
