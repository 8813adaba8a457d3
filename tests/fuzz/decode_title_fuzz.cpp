// DecodeCatalogueTitle on any 48 bytes: 48 bytes come out, only "_" and "~"
// change, "_" always to a blank, and the "~" turn into "(" and ")" in turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/records/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string title(reinterpret_cast<const char*>(data),
                    size < bramble::kTitleSize ? size : bramble::kTitleSize);
  title.resize(bramble::kTitleSize, '_');
  const std::string decoded = bramble::DecodeCatalogueTitle(title);
  if (decoded.size() != bramble::kTitleSize) std::abort();
  bool opening = true;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char in = title[i];
    const char out = decoded[i];
    if (in == '_') {
      if (out != ' ') std::abort();
    } else if (in == '~') {
      if (out != (opening ? '(' : ')')) std::abort();
      opening = !opening;
    } else if (out != in) {
      std::abort();
    }
  }
  return 0;
}
