/*
 * Copies a text up to its last character that is not a space.
 */
#include "update/screen/trailing_blanks.h"

namespace bramble {

std::string TrimTrailingBlanks(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  // npos means empty or all blanks.
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

}  // namespace bramble
