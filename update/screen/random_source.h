// The random numbers behind the screen wipe.
#pragma once

#include <cstdint>

namespace bramble {

// The 24-bit linear congruential generator behind the wipe. It starts at
// 327,680 in every run and is never reseeded.
class RandomSource {
 public:
  double Draw();
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_ = 327680;
};

}  // namespace bramble
