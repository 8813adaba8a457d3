/*
 * Steps a 24-bit state once per draw and scales it into [0, 1).
 */
#include "update/screen/random_source.h"

namespace bramble {
namespace {

constexpr std::uint32_t kRandomModulus = 16777216;  // 2^24
constexpr std::uint32_t kRandomMultiplier = 16598013;
constexpr std::uint32_t kRandomIncrement = 12820163;

}  // namespace

double RandomSource::Draw() {
  const std::uint64_t next =
      (static_cast<std::uint64_t>(state_) * kRandomMultiplier + kRandomIncrement) % kRandomModulus;
  state_ = static_cast<std::uint32_t>(next);
  // The state is at most 2^24 - 1, so the quotient is exact and below 1.
  return static_cast<double>(state_) / kRandomModulus;
}

}  // namespace bramble
