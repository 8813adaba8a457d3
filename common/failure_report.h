// The failure-catching routine that both programs run their work in, so that
// every failure ends in the standard failure report, the same way in both.
#pragma once

#include <functional>
#include <string_view>

#include "common/failure.h"

namespace bramble {

// An exception that ends a program without being a failure of it (a
// termination signal; in tests, a key script that has run out). It passes
// through RunWithFailureReport to the caller.
class EndsWithoutReport {
 public:
  virtual ~EndsWithoutReport() = default;
};

// Runs `work`. When it throws, writes the standard failure report of module
// `module_name` on `sink` and returns: a Failure with its own text, an
// exhausted heap as "Out of memory", any other exception as "Illegal function
// call". An EndsWithoutReport is thrown on.
void RunWithFailureReport(ReportSink& sink, std::string_view module_name, const std::function<void()>& work);

}  // namespace bramble
