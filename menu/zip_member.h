// One member of a zip under roms/ read whole, for what the menu itself needs
// of one (a mapper trial's copy, a disk list inside an archive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bramble {

// The member at INDEX (libzip's) of the archive at ZIP, when it still bears
// NAME and holds no more than LIMIT bytes; nothing otherwise (the archive
// changed or gone, or no archive at all).
std::optional<std::string> ReadZipMember(const std::string& zip, std::uint32_t index, std::string_view name,
                                         std::uint64_t limit);

}  // namespace bramble
