/*
 * Looks a code up in a fixed table, case and all, and gives back a code the table lacks unchanged.
 */
#include "menu/country_names.h"

#include <utility>

namespace bramble {

std::string_view CountryName(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"AU", "Australia"}, {"BE", "Belgium"}, {"BR", "Brazil"}, {"CA", "Canada"}, {"DE", "Germany"},
      {"ES", "Spain"},     {"EU", "Europe"},  {"FR", "France"}, {"GB", "UK"},     {"HK", "Hong Kong"},
      {"IT", "Italy"},     {"JP", "Japan"},   {"KR", "Korea"},  {"KW", "Kuwait"}, {"NL", "Netherlands"},
      {"PT", "Portugal"},  {"RU", "Russia"},  {"SE", "Sweden"}, {"TW", "Taiwan"}, {"UK", "UK"},
      {"US", "USA"},       {"USA", "USA"},
  };
  for (const auto& [known, name] : kNames) {
    if (known == code) return name;
  }
  // This is a view of the caller's own characters, valid only as long as they are; an empty code
  // comes back empty.
  return code;
}

}  // namespace bramble
