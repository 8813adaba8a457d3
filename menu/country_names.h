// The names of the countries of the software database, for the details line.
#pragma once

#include <string_view>

namespace bramble {

// The country the code names ("JP" is "Japan"), or the code itself for one
// the list lacks.
std::string_view CountryName(std::string_view code);

}  // namespace bramble
