// Test helpers for record files: fields padded to width, records of both
// layouts, and the Failure a step throws.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "update/records/records.h"

namespace bramble::testing {

inline std::string Padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// A game record of 115 bytes; key and title padded with blanks.
inline std::string Game(const std::string& key, const std::string& title,
                        const std::string& settings = "210") {
  return Padded(key, kKeySize) + Padded(title, kTitleSize) + settings;
}

// A catalogue record of 112 bytes; the title is given as stored ("_", "~").
inline std::string CatalogueEntry(const std::string& key, const std::string& title) {
  return Padded(key, kKeySize) + Padded(title, kTitleSize, '_');
}

inline std::string Joined(std::initializer_list<std::string> records) {
  std::string bytes;
  for (const auto& record : records) bytes += record;
  return bytes;
}

// Record n (from 1) of a file's bytes.
inline std::string RecordOf(const std::string& bytes, std::size_t n, std::size_t size = kGameRecordSize) {
  return bytes.substr((n - 1) * size, size);
}

// The Failure a step throws; after recording a test failure when it throws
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
