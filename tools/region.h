#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/disk_source.h"

namespace ferrox {

inline constexpr std::string_view kRegionValueWrongText = "数值填写错误，请改写！";
inline constexpr std::string_view kRegionValueTooLargeText = "数值填写过大，请改写！";

// Units of the region dialog's combo boxes and their sectors.
enum class RegionUnit { kSectors, kGigabytes, kMegabytes, kKilobytes };
std::uint64_t RegionUnitSectors(RegionUnit unit);

// A start or size as typed, in sectors: decimal digits with an optional
// fraction, times the unit, truncated toward zero. Nothing for text that
// is not such a number (a sign, an exponent, letters) or does not fit.
std::optional<std::uint64_t> ParseRegionAmount(std::string_view text, RegionUnit unit);

// The name the next region of `disk` gets: "Region N on " + its display
// name, N one more than the largest number among its region names (0 for
// the first), so finds appended after a region never make a name repeat.
std::string NextRegionName(const DiskSource& disk);

// Checks start and size (sectors) against the disk; empty when they fit,
// else the message. The region may end exactly at the disk's end.
std::string CheckRegion(const DiskSource& disk, std::uint64_t startSector, std::uint64_t sectorCount);

// Creates the region: opens the disk to see it is there, then appends the
// record to its partitions. False (nothing created) when the values do not
// fit or the disk cannot be opened.
bool CreateRegion(DiskSource& disk, std::uint64_t startSector, std::uint64_t sectorCount);

}  // namespace ferrox
