#pragma once

#include <cstdint>
#include <string_view>

namespace ferrox::cli {

// The stable English words of --json rows beside the numbers: `kind_name`
// (directory, file, deleted-directory, deleted-file, other) and
// `origin_name` (tree, scattered, journal, deleted).
std::string_view KindName(std::uint16_t kind);
std::string_view OriginName(std::int8_t origin);

}  // namespace ferrox::cli
