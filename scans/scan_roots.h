#pragma once

#include <cstdint>

namespace ferrox {

class ExtVolume;

// Keys of the recovery scans' roots in the inode map.
inline constexpr std::uint32_t kScatteredRootKey = 0;
inline constexpr std::uint32_t kJournalRootKey = 3;
inline constexpr std::uint32_t kInodeRootKey = 4;
inline constexpr std::uint32_t kLostFilesRootKey = 5;

// Takes the copy of root `slot` out of the volume's roots to show (a scan
// about to run again offers it anew); the other roots stay.
void RemoveRoot(ExtVolume& volume, std::uint32_t slot);

}  // namespace ferrox
