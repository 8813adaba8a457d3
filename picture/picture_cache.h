// Pictures ready to draw, kept in memory and made off the key path: a lookup
// returns the cell grid of a picture at once where it is ready, and otherwise
// hands the file to a background thread and returns "not yet", so drawing
// never waits for a decode. The grid of a file is known by its path, time
// and size, so a new screenshot in its place is decoded again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "picture/cell_grid.h"
#include "picture/png_image.h"

namespace bramble::picture {

enum class PictureStatus {
  kReady,    // `grid` is the picture
  kPending,  // being made; ask again after `on_ready`
  kFailed,   // no picture: `error` says why (kCannotOpen where there is no file)
};

struct PictureLookup {
  PictureStatus status = PictureStatus::kPending;
  std::shared_ptr<const CellGrid> grid;
  DecodeError error = DecodeError::kNone;
};

struct PictureCacheOptions {
  std::size_t capacity = 8;  // grids kept, the least recently used dropped first
  // Files waiting for the thread; the oldest request is dropped first, as
  // the menu has moved on from it (and asks again if it comes back).
  std::size_t queue = 4;
  DecodeLimits limits;
  // Called on the background thread each time a picture is made or has
  // failed: for the menu to wake up and draw (a byte to a self-pipe, say).
  std::function<void()> on_ready;
};

class PictureCache {
 public:
  PictureCache() : PictureCache(PictureCacheOptions{}) {}
  explicit PictureCache(PictureCacheOptions options);
  // Waits for a decode under way, then ends the thread.
  ~PictureCache();
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // On the key path: one stat of `path` and a look through the kept grids,
  // never a read of the file. The picture in an area of columns x rows cells.
  PictureLookup Get(const std::string& path, int columns, int rows, ColourMode mode);

  // Counts the pictures made or failed, for a caller that polls.
  std::uint64_t generation() const;

  // Not for the key path: waits until no file is waiting or being decoded,
  // at most `timeout`; false if the time ran out.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

 private:
  struct Key {
    std::string path;
    std::int64_t modified_ns = 0;
    std::int64_t size = 0;
    int columns = 0;
    int rows = 0;
    ColourMode mode = ColourMode::kTrueColour;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Entry {
    Key key;
    std::shared_ptr<const CellGrid> grid;
    DecodeError error = DecodeError::kNone;
  };

  void Run();
  Entry Make(const Key& key);

  const PictureCacheOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::list<Entry> kept_;    // most recently used first
  std::deque<Key> waiting_;  // newest first
  std::optional<Key> making_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;

  // Used by the thread alone: the last file decoded, for the same picture in
  // another size or colour mode.
  std::optional<Key> decoded_key_;
  std::shared_ptr<const Image> decoded_;

  std::thread thread_;  // last: started once everything above is made
};

}  // namespace bramble::picture
