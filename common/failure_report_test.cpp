/*
 * Checks which exceptions RunWithFailureReport turns into a report and which it lets through. The
 * work is a small lambda, and a RecordingSink keeps the report's steps as strings to compare.
 */
#include "common/failure_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/recording_sink.h"

namespace bramble {
namespace {

using testing::RecordingSink;

TEST(RunWithFailureReport, EveryExceptionOfTheWorkEndsInTheReport) {
  const struct {
    std::function<void()> fault;
    std::string text;
  } cases[] = {
      {[] { Fail(ErrorText::DiskFull); }, "Disk full"},
      {[] { throw std::bad_alloc(); }, "Out of memory"},
      {[] { throw std::runtime_error("anything"); }, "Illegal function call"},
      {[] { throw std::out_of_range("index"); }, "Illegal function call"},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    RunWithFailureReport(sink, "TEST", c.fault);
    // An ASSERT, because the indexing below needs all nine steps to be there.
    ASSERT_EQ(sink.steps.size(), 9u) << c.text;
    EXPECT_EQ(sink.steps[0], "<line end>");
    // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
    // address open. "TEST" is padded with four blanks to eight characters.
    EXPECT_EQ(sink.steps[1].rfind(c.text + " in module TEST     at address ", 0), 0u) << sink.steps[1];
    EXPECT_EQ(sink.steps[4], "Hit any key to return to system");
    EXPECT_EQ(sink.steps[7], "<key>");
  }
}

TEST(RunWithFailureReport, WorkThatEndsWritesNoReport) {
  RecordingSink sink;
  int runs = 0;
  RunWithFailureReport(sink, "TEST", [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(sink.steps.empty());
}

// A signal's request to end, or a test's key script that has run out: no
// failure of the program, so it reaches the caller unreported.
struct Ending final : std::exception, EndsWithoutReport {};

TEST(RunWithFailureReport, AnEndWithoutReportPassesThrough) {
  RecordingSink sink;
  // Ending is also a std::exception, so this fails if the general handler gets it first.
  EXPECT_THROW(RunWithFailureReport(sink, "TEST", [] { throw Ending(); }), Ending);
  EXPECT_TRUE(sink.steps.empty());
}

}  // namespace
}  // namespace bramble
