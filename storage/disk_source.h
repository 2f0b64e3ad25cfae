#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/partition_record.h"

namespace ferrox {

// One physical drive or image file that sectors can be read from.
struct DiskSource {
  std::string path;             // reopens the source
  std::string driveNumber;      // "%d" for a drive, empty for an image
  std::string productId;
  std::string vendorId;         // for an image: its path
  std::string productRevision;
  std::uint32_t bytesPerSector = 0;
  std::uint32_t appleMapEntries = 0;
  std::uint64_t sizeBytes = 0;
  std::uint32_t cylinders = 0;
  std::uint32_t tracksPerCylinder = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::uint32_t fixedMedia = 0;
  std::vector<PartitionRecord> partitions;
  std::uint32_t wholeSourceLvm = 0;

  // The key of the source throughout the interface: vendor, product, drive
  // number and revision run together; for an image, its path.
  std::string displayName() const { return vendorId + productId + driveNumber + productRevision; }
};

// Turns one string of a drive's descriptor block into display text. Drives
// give their strings either as text or as hexadecimal digit pairs; both end
// up as trimmed printable text. `offset` 0 or negative gives "".
std::string DecodeDescriptorText(std::span<const std::uint8_t> block, std::int64_t offset);

// The same rule for one string on its own, as a descriptor block holds it.
std::string DecodeDescriptorString(std::string_view text);

// The rule without the hexadecimal reading, for strings that never arrive
// as digit pairs (sysfs attributes): a revision "4142" stays "4142".
std::string PlainDescriptorString(std::string_view text);

}  // namespace ferrox
