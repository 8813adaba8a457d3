// Runs a piece of cleanup when a scope is left, however it is left, unless
// the work it would undo has been handed on (Dismiss).
#pragma once

#include <utility>

namespace bramble {

template <typename Cleanup>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeGuard() {
    if (active_) cleanup_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The cleanup is no longer this scope's business.
  void Dismiss() { active_ = false; }

 private:
  Cleanup cleanup_;
  bool active_ = true;
};

}  // namespace bramble
