// What the benchmark programs share: keys like ROM digests, titles of random
// letters, record files, the exchange sort and the merge on arrays (each in
// its competent and its literal way), the merge's writes to a database file
// and nothing more, and a console that shows nothing.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <span>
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
    out.write(reinterpret_cast<const char*>(record.bytes.data()),
              static_cast<std::streamsize>(record.bytes.size()));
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
//
// Both are functions of their own over a span, never inlined and starting on
// a 64-byte line (and the bench programs align their loops to 64 bytes), so
// that every program runs the same code of the floor, laid out alike:
// inlined, what the compiler made of the held sort depended on its caller,
// and where the link happened to put it, the same code took 0.045 or 0.069 s
// in run_figures.
[[gnu::noinline, gnu::aligned(64)]] inline std::uint64_t HeldExchangeSort(std::span<GameRecord> records) {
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
[[gnu::noinline, gnu::aligned(64)]] inline std::uint64_t SwapExchangeSort(std::span<GameRecord> records) {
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

// What the in-memory merge makes of its appends and rewrites beyond its
// array: nothing.
struct NoWrites {
  void Append(const GameRecord&) {}
  void Rewrite(std::size_t, const GameRecord&) {}
};

// The writes the merge has to make to the database file, and no other call:
// the file holding the records it starts with is mapped shared, a rewrite is
// a store into the mapping, and each new game is appended at once by one
// pwrite of its 115 bytes at the file's end. Nothing is flushed. The mapping
// has room for `most` records, so that an appended game can be rewritten (or
// sorted) through it too; the pages past the file's end are touched only
// after the appends have reached them.
class DatabaseFileWrites {
 public:
  DatabaseFileWrites(const std::string& path, std::size_t most) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) throw std::runtime_error("cannot open " + path);
    records_ = static_cast<std::size_t>(status.st_size) / kGameRecordSize;
    length_ = std::max(most, records_) * kGameRecordSize;
    if (length_ > 0) {
      void* area = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (area == MAP_FAILED) throw std::runtime_error("cannot map " + path);
      mapping_ = static_cast<std::uint8_t*>(area);
    }
  }
  ~DatabaseFileWrites() {
    if (mapping_ != nullptr) ::munmap(mapping_, length_);
    ::close(fd_);
  }
  DatabaseFileWrites(const DatabaseFileWrites&) = delete;
  DatabaseFileWrites& operator=(const DatabaseFileWrites&) = delete;

  void Append(const GameRecord& record) {
    const auto at = static_cast<off_t>(records_ * kGameRecordSize);
    if (::pwrite(fd_, record.bytes.data(), kGameRecordSize, at) != static_cast<ssize_t>(kGameRecordSize)) {
      throw std::runtime_error("cannot append");
    }
    ++records_;
  }
  void Rewrite(std::size_t index, const GameRecord& record) {
    std::memcpy(mapping_ + index * kGameRecordSize, record.bytes.data(), kGameRecordSize);
  }

  // The file's records as they stand, in place in the mapping.
  std::span<GameRecord> Records() {
    static_assert(sizeof(GameRecord) == kGameRecordSize && alignof(GameRecord) == 1);
    return {reinterpret_cast<GameRecord*>(mapping_), records_};
  }
  // The mapping, from the file's first byte, for a write of the file's bytes.
  const std::uint8_t* Bytes() const { return mapping_; }
  std::size_t Length() const { return records_ * kGameRecordSize; }

 private:
  int fd_ = -1;
  std::uint8_t* mapping_ = nullptr;
  std::size_t length_ = 0;
  std::size_t records_ = 0;
};

// The merge pass of an update file (settings compared and kept as they
// come), answered with "Chanche all", on an array: every source game looked
// for from the first record, copied out when found, rewritten when its title
// or settings differ, appended when new; each append and rewrite also handed
// to `writes`. Returns the counts as MergeIntoDatabase does. Never inlined
// and aligned, as the sorts above.
template <KeyCompare compare, typename Writes>
[[gnu::noinline, gnu::aligned(64)]] MergeCounts MergeInMemory(std::vector<GameRecord>& database,
                                                              const std::vector<GameRecord>& source,
                                                              Writes& writes) {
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
      writes.Append(incoming);
      ++counts.added;
    } else if (std::memcmp(stored.bytes.data() + kTitleOffset, incoming.bytes.data() + kTitleOffset,
                           kTitleSize + kSettingsSize) != 0) {
      ++counts.differing;
      database[match] = incoming;
      writes.Rewrite(match, incoming);
      ++counts.modified;
    }
  }
  return counts;
}

template <KeyCompare compare>
MergeCounts MergeInMemory(std::vector<GameRecord>& database, const std::vector<GameRecord>& source) {
  NoWrites none;
  return MergeInMemory<compare>(database, source, none);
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
