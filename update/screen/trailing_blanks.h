// Titles as they are shown: stored fields keep their padding, and only the
// screen drops it.
#pragma once

#include <string>
#include <string_view>

namespace bramble {

// Blank characters of a title removed from its end, nothing else changed.
std::string TrimTrailingBlanks(std::string_view text);

}  // namespace bramble
