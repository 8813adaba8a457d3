/*
 * Answers lookups from a list of finished grids and has one background thread make the rest. Get
 * looks for its key among the kept, the one being made and the waiting, and queues it only if it
 * is in none of them. Run takes the newest request, lets Make decode and scale it without the
 * lock, and stores the result, good or failed. The mutex guards the lists, making_, generation_
 * and stopping_.
 */
#include "picture/picture_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace bramble::picture {

PictureCache::PictureCache(PictureCacheOptions options)
    : options_(std::move(options)), thread_([this] { Run(); }) {}

PictureCache::~PictureCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  // Called after the lock is released: Run needs the mutex to see stopping_, so joining while
  // holding it would never end. A picture under way is still finished and on_ready still called,
  // so whatever on_ready uses must outlive the cache.
  work_.notify_all();
  thread_.join();
}

PictureLookup PictureCache::Get(const std::string& path, int columns, int rows, ColourMode mode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return {PictureStatus::kFailed, nullptr, DecodeError::kCannotOpen};
  }
  Key key{path,
          std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec,
          std::int64_t{status.st_size},
          columns,
          rows,
          mode};

  std::unique_lock lock(mutex_);
  const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Entry& e) { return e.key == key; });
  if (kept != kept_.end()) {
    kept_.splice(kept_.begin(), kept_, kept);
    const Entry& entry = kept_.front();
    if (entry.grid != nullptr) return {PictureStatus::kReady, entry.grid, DecodeError::kNone};
    // Failures are kept like grids, so a broken file is not decoded again until its time or size
    // changes.
    return {PictureStatus::kFailed, nullptr, entry.error};
  }
  if (making_ == key) return {};
  const auto waiting = std::find(waiting_.begin(), waiting_.end(), key);
  if (waiting != waiting_.end()) {
    // Asked again: next in turn.
    std::rotate(waiting_.begin(), waiting, waiting + 1);
    return {};
  }
  waiting_.push_front(std::move(key));
  // At least one place, or a queue of 0 would drop the request just added.
  if (waiting_.size() > std::max<std::size_t>(1, options_.queue)) waiting_.pop_back();
  lock.unlock();
  work_.notify_one();
  return {};
}

std::uint64_t PictureCache::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool PictureCache::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return waiting_.empty() && !making_; });
}

PictureCache::Entry PictureCache::Make(const Key& key) {
  Entry entry{key, nullptr, DecodeError::kNone};
  try {
    const bool same_file = decoded_key_ && decoded_key_->path == key.path &&
                           decoded_key_->modified_ns == key.modified_ns && decoded_key_->size == key.size;
    if (!same_file) {
      // Let go before the decode, so that two full images are not held at once.
      decoded_.reset();
      decoded_key_.reset();
      DecodedImage decoded = DecodePngFile(key.path, options_.limits);
      if (!decoded.ok()) {
        entry.error = decoded.error;
        return entry;
      }
      // The key is set after the image: if copying it runs out of memory, decoded_key_ stays empty
      // and nothing matches it.
      decoded_ = std::make_shared<const Image>(std::move(decoded.image));
      decoded_key_ = key;
    }
    entry.grid = std::make_shared<const CellGrid>(ScaleToCells(*decoded_, key.columns, key.rows, key.mode));
  } catch (const std::bad_alloc&) {
    entry.grid.reset();
    entry.error = DecodeError::kOutOfMemory;
  }
  return entry;
}

void PictureCache::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    // Moved in the same hold of the lock as the pop, so that Get always finds the key in one place
    // or the other and does not queue it twice.
    making_ = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();

    // Read without the lock, as only this thread changes making_.
    const Key key = *making_;
    Entry entry = Make(key);

    lock.lock();
    kept_.push_front(std::move(entry));
    if (kept_.size() > std::max<std::size_t>(1, options_.capacity)) kept_.pop_back();
    making_.reset();
    ++generation_;
    lock.unlock();
    // Called without the lock, so that on_ready may itself call Get.
    if (options_.on_ready) {
      try {
        options_.on_ready();
      } catch (...) {
        // The caller's own; the thread carries on.
      }
    }
    idle_.notify_all();
    lock.lock();
  }
}

}  // namespace bramble::picture
