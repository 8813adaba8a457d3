// Letter case as the menu ignores it: ASCII letters only, as the titles of
// the records are code page 437.
#pragma once

#include <string>
#include <string_view>

namespace bramble {

inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Upper(c);
  return folded;
}

}  // namespace bramble
