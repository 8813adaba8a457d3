// Field: a text made fit to be one field of the machines cache's lines.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace bramble::machines::internal {

// A field of the cache's tab-separated lines.
inline std::string Field(std::string_view text) {
  std::string field(text);
  std::replace_if(
      field.begin(), field.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return field;
}

}  // namespace bramble::machines::internal
