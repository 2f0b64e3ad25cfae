#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "storage/device.h"

namespace ferrox {

// Pure tests and small readers that tell what a partition holds and what it
// is called. Buffers may be shorter than the structure (or empty): missing
// bytes read as zero and fail the tests.

// 1,024 bytes that should hold an EXT superblock.
bool IsValidSuperblock(std::span<const std::uint8_t> superblock);
// "EXT2", "EXT3" or "EXT4" for a superblock that passed the test.
std::string ExtVariantName(std::span<const std::uint8_t> superblock);
// The volume name of a superblock: the text at byte 120, at most 16 bytes.
std::string SuperblockVolumeName(std::span<const std::uint8_t> superblock);
// Probes the superblock at `sector` of `device`: the variant or "".
std::string ProbeExtAt(Device& device, std::uint64_t sector);

bool IsFat16BootRecord(std::span<const std::uint8_t> bootSector);
bool IsFat32BootRecord(std::span<const std::uint8_t> bootSector);
bool IsNtfsBootRecord(std::span<const std::uint8_t> bootSector);
bool IsExfatBootRecord(std::span<const std::uint8_t> bootSector);

// The 1,024 bytes at byte 1,024 of a volume: 0 (no HFS) to 4.
int HfsKindAt(std::span<const std::uint8_t> volumeHeader);

struct HfsVolumeName {
  std::string name;
  int kind = 0;  // 1..5
};
HfsVolumeName ReadHfsVolumeName(Device& device, std::uint64_t firstSector);

// The volume label of a FAT16, FAT32, NTFS or EXT partition by type byte
// ("" else, and "" when the structures do not lead to a label).
std::string ReadVolumeLabel(Device& device, std::uint64_t firstSector, std::uint8_t typeByte);

// Undoes the update-sequence protection of an NTFS file record of two
// 512-byte sectors in place. False (record untouched) when the record is not
// a "FILE" record or its sector ends do not carry the sequence number.
bool ApplyNtfsFixup(std::span<std::uint8_t> record);

}  // namespace ferrox
