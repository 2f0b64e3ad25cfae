#pragma once

#include <cstdint>
#include <string>

#include "extfs/ext_volume.h"

namespace ferrox {

// The node a PATH names inside an opened volume, for every front end: "/"
// is RootDir, a first component naming another root ("ScatteredRoot",
// "JournalRoot", "InodeRoot" or a root shown after RootDir) starts there,
// "@N" is inode N. kNoSlot when nothing matches.
std::uint32_t ResolveNodePath(const ExtVolume& volume, const std::string& path);

}  // namespace ferrox
