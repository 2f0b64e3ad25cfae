#include "extfs/free_space_uninit.h"

#include <algorithm>

#include "extfs/ext_volume.h"
#include "extfs/superblock.h"
#include "storage/byte_reader.h"

namespace ferrox {

namespace {

constexpr std::uint32_t kRoCompatSparseSuper = 0x1;
constexpr std::uint32_t kRoCompatGdtChecksum = 0x10;
constexpr std::uint32_t kRoCompatMetadataChecksum = 0x400;
constexpr std::uint32_t kIncompatMetaBg = 0x10;
constexpr std::uint16_t kBlockUninit = 0x2;

bool IsPowerOf(std::uint64_t value, std::uint64_t base) {
  while (value > 1 && value % base == 0) value /= base;
  return value == 1;
}

}  // namespace

UninitGroups UninitGroups::Read(ExtVolume& volume) {
  UninitGroups result;
  Device* device = volume.device.get();
  const std::uint64_t bs = volume.blockSize;
  if (device == nullptr || bs == 0 || volume.onLvm) return result;
  std::vector<std::uint8_t> superblock(kSuperblockSize, 0);
  const std::uint64_t superblockAt =
      volume.usePrimarySuperblock ? volume.startSector * 512 + 1024 : volume.altSuperblockSector * 512;
  device->ReadAt(superblockAt, superblock.data(), superblock.size());
  const ByteReader sb(superblock);
  const std::uint32_t roCompat = sb.Le32(0x64);
  // Without descriptor checksums the flag is not trusted; with meta_bg the
  // descriptors lie elsewhere: the bitmaps are then taken as they are.
  if ((roCompat & (kRoCompatGdtChecksum | kRoCompatMetadataChecksum)) == 0) return result;
  if (sb.Le32(0x60) & kIncompatMetaBg) return result;
  const std::uint64_t stride = volume.descriptorStride;
  const std::uint64_t groups = volume.groups.size();
  const std::uint64_t tableBytes = groups * stride;
  if (tableBytes == 0 || tableBytes > device->Size()) return result;
  std::vector<std::uint8_t> table(tableBytes, 0);
  const std::uint64_t tableAt = volume.usePrimarySuperblock
                                    ? volume.startSector * 512 + (1024 / bs + 1) * bs
                                    : volume.altSuperblockSector * 512 + bs;
  device->ReadAt(tableAt, table.data(), table.size());
  const ByteReader descriptors(table);
  bool any = false;
  result.uninit_.assign(groups, false);
  // Group 0 holds the superblock and is always initialised.
  for (std::uint64_t g = 1; g < groups; ++g) {
    result.uninit_[g] = (descriptors.Le16(g * stride + 0x12) & kBlockUninit) != 0;
    any = any || result.uninit_[g];
  }
  if (!any) return UninitGroups{};
  result.sparseSuper_ = (roCompat & kRoCompatSparseSuper) != 0;
  result.descriptorBlocks_ = (tableBytes + bs - 1) / bs;
  result.reservedDescriptorBlocks_ = sb.Le16(0xCE);
  return result;
}

bool UninitGroups::HasSuperblockBackup(std::uint64_t group) const {
  if (group <= 1 || !sparseSuper_) return true;
  return IsPowerOf(group, 3) || IsPowerOf(group, 5) || IsPowerOf(group, 7);
}

std::vector<std::uint8_t> UninitGroups::SynthesizedBitmap(const ExtVolume& volume, std::uint64_t group,
                                                          std::uint32_t bitmapBytes, std::uint64_t blocksPerBit) const {
  std::vector<std::uint8_t> bitmap(bitmapBytes, 0);
  const std::uint64_t first = volume.firstDataBlock + group * volume.blocksPerGroup;
  const std::uint64_t bits = static_cast<std::uint64_t>(bitmapBytes) * 8;
  const std::uint64_t perBit = std::max<std::uint64_t>(blocksPerBit, 1);
  auto markUsed = [&](std::uint64_t block, std::uint64_t count) {
    for (std::uint64_t b = block; b < block + count; ++b) {
      if (b < first || (b - first) / perBit >= bits) continue;
      const std::uint64_t bit = (b - first) / perBit;
      bitmap[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  };
  if (HasSuperblockBackup(group)) markUsed(first, 1 + descriptorBlocks_ + reservedDescriptorBlocks_);
  if (group < volume.groups.size()) {
    const GroupEntry& entry = volume.groups[group];
    const std::uint64_t tableBlocks =
        volume.blockSize ? (static_cast<std::uint64_t>(volume.inodeTableSectors) * 512 + volume.blockSize - 1) /
                               volume.blockSize
                         : 0;
    markUsed(entry.blockBitmap, 1);
    markUsed(entry.inodeBitmap, 1);
    markUsed(entry.inodeTable, tableBlocks);
  }
  return bitmap;
}

}  // namespace ferrox
