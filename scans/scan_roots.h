#pragma once

#include <cstdint>
#include <span>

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

// Puts back the roots to show as they were before scans ran whose own
// roots are not to be shown (the merged lost-file scan shows one branch of
// their finds instead).
void RestoreRoots(ExtVolume& volume, std::span<const std::uint32_t> roots);

}  // namespace ferrox
