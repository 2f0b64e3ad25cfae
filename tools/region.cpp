/*
 * Converts typed amounts to sectors and adds user-defined regions to a disk's partition list. The
 * amount parser yields the start and size that CheckRegion holds against the disk, and
 * CreateRegion repeats that check before it names and appends the record. Names carry a running
 * number that is read back from the existing list, so no counter is stored. Nothing here writes to
 * the disk.
 */
#include "tools/region.h"


#include "storage/device.h"
#include "tools/sector_number.h"

namespace ferrox {
namespace {

constexpr std::string_view kRegionPrefix = "Region ";

// The number of a region's name, when the name is one.
std::optional<std::uint64_t> RegionNumber(const std::string& name) {
  // Searching from position 0 only makes this a prefix test.
  if (name.rfind(kRegionPrefix, 0) != 0) return std::nullopt;
  const std::size_t from = kRegionPrefix.size();
  const std::size_t blank = name.find(' ', from);
  // The number runs to the next blank or the end of the name: "Region 12 on X" yields 12.
  return ParseSectorNumber(std::string_view(name).substr(from, blank == std::string::npos ? std::string::npos : blank - from));
}

}  // namespace

std::uint64_t RegionUnitSectors(RegionUnit unit) {
  switch (unit) {
    // Units are binary: 2^30 / 512 sectors.
    case RegionUnit::kGigabytes: return 2097152;
    case RegionUnit::kMegabytes: return 2048;
    case RegionUnit::kKilobytes: return 2;
    case RegionUnit::kSectors: break;
  }
  return 1;
}

std::optional<std::uint64_t> ParseRegionAmount(std::string_view text, RegionUnit unit) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // A lone "." is refused, while ".5" and "5." are accepted with the absent side as zero.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // Every fraction digit is checked, even those past the twelfth that the sum ignores; a second
  // point fails here too.
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto wholeValue = whole.empty() ? std::optional<std::uint64_t>{0} : ParseSectorNumber(whole);
  if (!wholeValue) return std::nullopt;
  const std::uint64_t factor = RegionUnitSectors(unit);
  auto sectors = CheckedMultiply(*wholeValue, factor);
  if (!sectors) return std::nullopt;
  // The fraction's sectors, truncated. Twelve digits keep the product
  // below 2^64 (factor is at most 2^21) and are more than any unit needs.
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 1;
  for (std::size_t i = 0; i < fraction.size() && i < 12; ++i) {
    numerator = numerator * 10 + static_cast<std::uint64_t>(fraction[i] - '0');
    denominator *= 10;
  }
  // "1.5" in gigabytes is 2097152 + 5 * 2097152 / 10 = 3145728 sectors; "0.7" in kilobytes is 14 /
  // 10, cut to 1.
  return CheckedAdd(*sectors, numerator * factor / denominator);
}

std::string NextRegionName(const DiskSource& disk) {
  std::optional<std::uint64_t> largest;
  for (const auto& partition : disk.partitions) {
    if (const auto number = RegionNumber(partition.name)) {
      if (!largest || *number > *largest) largest = *number;
    }
  }
  // Gaps are not refilled: with regions 0 and 4 present the next is 5.
  const std::uint64_t next = largest ? *largest + 1 : 0;
  return std::string(kRegionPrefix) + std::to_string(next) + " on " + disk.displayName();
}

std::string CheckRegion(const DiskSource& disk, std::uint64_t startSector, std::uint64_t sectorCount) {
  const auto end = CheckedAdd(startSector, sectorCount);
  const std::uint64_t diskSectors = disk.sizeBytes / 512;
  // `end` is empty when start + count overflows, so it must be tested before it is read.
  if (!end || startSector > diskSectors || *end > diskSectors) return std::string(kRegionValueTooLargeText);
  return {};
}

bool CreateRegion(DiskSource& disk, std::uint64_t startSector, std::uint64_t sectorCount) {
  if (!CheckRegion(disk, startSector, sectorCount).empty()) return false;
  PartitionRecord record;
  record.name = NextRegionName(disk);
  record.startSector = startSector;
  record.sectorCount = sectorCount;
  // Type 0 means no table type; RebuildEntries later offers such a record as 0x83.
  record.typeByte = 0;
  const auto device = OpenDevice(disk.path);
  if (!device) return false;
  // Appending comes last, so each failure above leaves the list untouched.
  disk.partitions.push_back(std::move(record));
  return true;
}

}  // namespace ferrox
