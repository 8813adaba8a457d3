/*
 * Runs a program's work and turns the exceptions it handles into one failure report, with the text
 * chosen by exception type.
 */
#include "common/failure_report.h"

#include <exception>
#include <new>
#include <source_location>

namespace bramble {

void RunWithFailureReport(ReportSink& sink, std::string_view module_name, const std::function<void()>& work) {
  try {
    work();
  } catch (const Failure& failure) {
    WriteFailureReport(sink, failure, module_name);
  } catch (const std::bad_alloc&) {
    WriteFailureReport(sink, Failure(ErrorText::OutOfMemory, std::source_location::current()), module_name);
  } catch (const EndsWithoutReport&) {
    // Must come before the std::exception handler, which would otherwise report a type derived
    // from both.
    throw;
  } catch (const std::exception&) {
    WriteFailureReport(sink, Failure(ErrorText::IllegalFunctionCall, std::source_location::current()),
                       module_name);
  }
}

}  // namespace bramble
