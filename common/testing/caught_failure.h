// The Failure a step of a test throws.
#pragma once

#include <functional>
#include <source_location>

#include <gtest/gtest.h>

#include "common/failure.h"

namespace bramble::testing {

// The Failure `step` throws; after recording a test failure when it throws
// none, a stand-in (Illegal function call).
inline Failure CaughtFailure(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure";
  return Failure(ErrorText::IllegalFunctionCall, std::source_location::current());
}

}  // namespace bramble::testing
