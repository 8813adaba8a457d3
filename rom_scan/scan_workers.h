// The scan's worker threads and the pace at which the watcher hears of
// them, for rom_scan.cpp.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rom_scan/rom_digests.h"
#include "rom_scan/rom_scan.h"

namespace bramble::scan_workers {

using Clock = std::chrono::steady_clock;
using rom_digests::Shared;

// How often the watcher hears of the scan.
constexpr auto kWatchStep = std::chrono::milliseconds(50);
constexpr unsigned kMostThreads = 16;

// Tells the watcher of the walk now and then; false once it says stop.
class Pacer {
 public:
  explicit Pacer(ScanWatcher* watcher)
      : watcher_(watcher), start_(Clock::now()), next_(start_ + kWatchStep) {}
  bool stopped() const { return stopped_; }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  // Between the entries of a walk: the clock is looked at every 64 of them.
  void Walking(std::size_t found, std::string_view folder) {
    if (watcher_ == nullptr || ++entries_ % 64 != 0 || Clock::now() < next_) return;
    ScanProgress progress;
    progress.found = found;
    progress.folder = std::string(folder);
    Tell(progress);
  }
  void Tell(ScanProgress& progress) {
    if (watcher_ == nullptr || stopped_) return;
    progress.seconds = Seconds();
    next_ = Clock::now() + kWatchStep;
    if (!watcher_->KeepScanning(progress)) stopped_ = true;
  }

 private:
  ScanWatcher* watcher_;
  Clock::time_point start_;
  Clock::time_point next_;
  std::size_t entries_ = 0;
  bool stopped_ = false;
};

inline unsigned ThreadsFor(const ScanOptions& options, std::size_t jobs) {
  const unsigned threads =
      options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({threads, kMostThreads, jobs}));
}

// Runs work(worker, n) for every n below `jobs` on `threads` worker threads,
// each taking the next `batch` of them as it is done, while this thread tells
// the pacer what progress(done) says every watch step. Stops early, leaving
// the rest undone, once the pacer says stop.
template <typename Work, typename Progress>
void OnWorkers(std::size_t jobs, std::size_t batch, unsigned threads, Shared& shared, Pacer& pacer, Work work,
               Progress progress) {
  if (jobs == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::thread> workers;
  // However this thread leaves (the watcher may throw), the workers stop
  // first and are waited for.
  struct Joiner {
    std::vector<std::thread>& workers;
    Shared& shared;
    ~Joiner() {
      shared.stop.store(true);
      for (std::thread& worker : workers) worker.join();
    }
  } joiner{workers, shared};
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (;;) {
        const std::size_t first = next.fetch_add(batch);
        if (first >= jobs || shared.stop.load(std::memory_order_relaxed)) break;
        const std::size_t end = std::min(jobs, first + batch);
        for (std::size_t n = first; n < end; ++n) work(t, n);
        if (finished.fetch_add(end - first) + (end - first) == jobs) {
          const std::lock_guard<std::mutex> hold(mutex);
          done.notify_one();
        }
      }
    });
  }
  const auto all_done = [&] { return finished.load() == jobs; };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (done.wait_for(lock, kWatchStep, all_done)) return;
    }
    ScanProgress now = progress(finished.load());
    pacer.Tell(now);
    if (pacer.stopped()) return;
  }
}

}  // namespace bramble::scan_workers
