#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"

namespace ferrox {

// The node a PATH names inside an opened volume, for every front end: "/"
// is RootDir, a first component naming another root ("ScatteredRoot",
// "JournalRoot", "InodeRoot" or a root shown after RootDir) starts there,
// "@N" is inode N. kNoSlot when nothing matches.
std::uint32_t ResolveNodePath(const ExtVolume& volume, const std::string& path);

// The same walk over names already split (a name may hold any byte, "/"
// too, as a damaged directory can): empty is RootDir, a first name naming
// another root starts there.
std::uint32_t ResolveNodeNames(const ExtVolume& volume, std::vector<std::string> names);

}  // namespace ferrox
