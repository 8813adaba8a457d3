// The name of a case of a parameterised test.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace bramble::testing {

// Names parameterised cases by their `name` member.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param_info) {
  return param_info.param.name;
}

}  // namespace bramble::testing
