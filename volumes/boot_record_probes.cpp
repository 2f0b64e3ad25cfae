// Boot-sector tests of the file systems that are only named, never read:
// FAT16, FAT32, NTFS and exFAT.
#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"

namespace ferrox {
namespace {

bool HasBootSignature(const ByteReader& sector) { return sector.U8(510) == 0x55 && sector.U8(511) == 0xAA; }

}  // namespace

bool IsFat16BootRecord(std::span<const std::uint8_t> bootSector) {
  const ByteReader sector(bootSector);
  return HasBootSignature(sector) && sector.Le16(17) == 512 && sector.Le16(11) == 512 && sector.Matches(54, "FAT16");
}

bool IsFat32BootRecord(std::span<const std::uint8_t> bootSector) {
  const ByteReader sector(bootSector);
  // Root entry count and the 16-bit total (the 32 bits at 17) are both 0 on
  // FAT32, and so are the 16-bit sectors per FAT.
  return HasBootSignature(sector) && sector.U8(16) == 2 && sector.Le16(11) == 512 && sector.Le16(50) == 6 &&
         sector.Le32(17) == 0 && sector.Le16(22) == 0 && sector.Matches(82, "FAT32");
}

bool IsNtfsBootRecord(std::span<const std::uint8_t> bootSector) {
  const ByteReader sector(bootSector);
  return HasBootSignature(sector) && sector.Le16(11) == 512 && sector.U8(16) == 0 && sector.Le16(17) == 0 &&
         sector.Le16(22) == 0 && sector.Le32(28) != 0 && sector.Matches(3, "NTFS");
}

bool IsExfatBootRecord(std::span<const std::uint8_t> bootSector) {
  const ByteReader sector(bootSector);
  if (!HasBootSignature(sector)) return false;
  // exFAT keeps the whole BIOS parameter block of FAT zeroed.
  for (std::uint64_t offset = 11; offset < 64; ++offset) {
    if (sector.U8(offset) != 0) return false;
  }
  return sector.Matches(3, "EXFAT");
}

}  // namespace ferrox
