#include "extfs/free_space_uninit.h"

#include <algorithm>

#include "extfs/ext_file_system.h"
#include "extfs/superblock.h"
#include "storage/byte_reader.h"

namespace ferrox {

namespace {


}  // namespace

UninitGroups UninitGroups::Read(ExtFileSystem& fs) {
  UninitGroups result;
  const std::uint64_t bs = fs.blockSize();
  if (bs == 0) return result;
  // Without descriptor checksums the flag is not trusted: the bitmaps are
  // then taken as they are.
  if (!fs.superblock.HasDescriptorChecksums()) return result;
  // The descriptors as the volume located them (classic table or meta_bg
  // blocks).
  const std::uint64_t stride = fs.descriptorStride();
  const std::uint64_t groups = fs.groups.size();
  if (groups == 0 || fs.descriptorTable.size() < groups * stride) return result;
  const ByteReader descriptors(fs.descriptorTable);
  bool any = false;
  result.uninit_.assign(groups, false);
  // Group 0 holds the superblock and is always initialised.
  for (std::uint64_t g = 1; g < groups; ++g) {
    result.uninit_[g] = (descriptors.Le16(g * stride + 0x12) & kGroupBlockUninit) != 0;
    any = any || result.uninit_[g];
  }
  if (!any) return UninitGroups{};
  return result;
}

std::vector<std::uint8_t> UninitGroups::SynthesizedBitmap(const ExtFileSystem& fs, std::uint64_t group,
                                                          std::uint32_t bitmapBytes, std::uint64_t blocksPerBit) const {
  std::vector<std::uint8_t> bitmap(bitmapBytes, 0);
  const std::uint64_t first = fs.firstDataBlock + group * fs.blocksPerGroup();
  const std::uint64_t bits = static_cast<std::uint64_t>(bitmapBytes) * 8;
  const std::uint64_t perBit = std::max<std::uint64_t>(blocksPerBit, 1);
  auto markUsed = [&](std::uint64_t block, std::uint64_t count) {
    for (std::uint64_t b = block; b < block + count; ++b) {
      if (b < first || (b - first) / perBit >= bits) continue;
      const std::uint64_t bit = (b - first) / perBit;
      bitmap[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  };
  markUsed(first, fs.layout.BaseMetadataBlocks(group));
  if (group < fs.groups.size()) {
    const GroupEntry& entry = fs.groups[group];
    const std::uint64_t tableBlocks =
        fs.blockSize() ? (static_cast<std::uint64_t>(fs.inodeTableSectors) * 512 + fs.blockSize() - 1) / fs.blockSize()
                       : 0;
    markUsed(entry.blockBitmap, 1);
    markUsed(entry.inodeBitmap, 1);
    markUsed(entry.inodeTable, tableBlocks);
  }
  return bitmap;
}

}  // namespace ferrox
