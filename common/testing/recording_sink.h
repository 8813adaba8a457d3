// A ReportSink for tests: keeps every step of a failure report in order, so
// a test can check the report's text and the order of pause, discard and key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

namespace bramble::testing {

class RecordingSink final : public ReportSink {
 public:
  void Write(std::string_view text) override { steps.emplace_back(text); }
  void LineEnd() override { steps.emplace_back("<line end>"); }
  void Pause() override { steps.emplace_back("<pause>"); }
  void DiscardTypeAhead() override { steps.emplace_back("<discard>"); }
  void AwaitKey() override { steps.emplace_back("<key>"); }

  std::vector<std::string> steps;
};

}  // namespace bramble::testing
