#include "extfs/inode_data.h"

#include <algorithm>
#include <string_view>

#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "storage/byte_reader.h"
#include "storage/checked_math.h"

namespace ferrox {

namespace {

// The value of the in-inode attribute "system.data", or nothing.
std::optional<std::span<const std::uint8_t>> InlineDataAttribute(const ByteReader& inode) {
  if (inode.size() <= kGoodOldInodeSize) return std::nullopt;
  const std::uint64_t extraSize = inode.Le16(kInodeExtraSize);
  const std::uint64_t header = kGoodOldInodeSize + extraSize;
  if (!inode.Has(header, 4) || inode.Le32(header) != kInodeAttributeMagic) return std::nullopt;
  const std::uint64_t first = header + 4;
  const ByteReader area = inode.Sub(first, inode.size() - first);
  std::uint64_t at = 0;
  // Entries follow one another, 4-byte aligned, until four zero bytes.
  while (area.Has(at, kAttributeEntryHeader) && area.Le32(at) != 0) {
    const std::uint8_t nameLength = area.U8(at);
    const std::uint8_t nameIndex = area.U8(at + 1);
    const std::uint16_t valueOffset = area.Le16(at + 2);
    const std::uint32_t valueInode = area.Le32(at + 4);
    const std::uint32_t valueSize = area.Le32(at + 8);
    if (nameIndex == kSystemAttributeIndex && valueInode == 0 && area.Matches(at + kAttributeEntryHeader, "data") &&
        nameLength == 4) {
      if (!area.Has(valueOffset, valueSize)) return std::nullopt;
      return area.Slice(valueOffset, valueSize);
    }
    at += (kAttributeEntryHeader + nameLength + 3) & ~std::uint64_t{3};
  }
  return std::nullopt;
}

}  // namespace

std::optional<InodeHeldData> DataHeldInInode(std::span<const std::uint8_t> rawInode) {
  const ByteReader inode(rawInode);
  const std::uint16_t mode = inode.Le16(kInodeMode);
  const std::uint32_t flags = inode.Le32(kInodeFlags);
  const std::uint64_t size = InodeSize(inode);
  const auto iblock = inode.Slice(kInodeBlock, kInodeBlockBytes);
  if (flags & kInlineDataFlag) {
    InodeHeldData held;
    const std::uint64_t fromBlock = std::min<std::uint64_t>(size, iblock.size());
    held.bytes.assign(iblock.begin(), iblock.begin() + static_cast<std::ptrdiff_t>(fromBlock));
    if (size > fromBlock) {
      const auto rest = InlineDataAttribute(inode);
      const std::uint64_t wanted = size - fromBlock;
      const std::uint64_t have = rest ? std::min<std::uint64_t>(wanted, rest->size()) : 0;
      if (have > 0) held.bytes.insert(held.bytes.end(), rest->begin(), rest->begin() + static_cast<std::ptrdiff_t>(have));
      held.complete = have == wanted;
    }
    return held;
  }
  if ((mode & kModeTypeMask) != kModeSymlink || (flags & kExtentsFlag) != 0) return std::nullopt;
  if (size == 0 || size >= kInodeBlockBytes) return std::nullopt;
  // A symbolic link with a data block of its own (i_blocks counts more than
  // an attribute block) is a slow one, written like any file.
  const std::uint32_t sectors = inode.Le32(kInodeSectors);
  const std::uint32_t attributeBlock = inode.Le32(kInodeAttributeBlock);
  if (sectors != 0 && attributeBlock == 0) return std::nullopt;
  InodeHeldData held;
  // A record cut short holds less of i_block than the size claims.
  const std::uint64_t have = std::min<std::uint64_t>(size, iblock.size());
  held.bytes.assign(iblock.begin(), iblock.begin() + static_cast<std::ptrdiff_t>(have));
  held.complete = have == size;
  return held;
}

std::optional<std::vector<std::uint8_t>> ReadRawInode(ExtFileSystem& fs, std::uint32_t number) {
  const auto where = fs.LocateInode(InodeNumber(number));
  const std::uint64_t bs = fs.blockSize();
  if (!where || bs == 0 || fs.inodeSize() == 0) return std::nullopt;
  const std::uint64_t block = where->tableBlock.value() + where->byteOffset / bs;
  const std::uint64_t within = where->byteOffset % bs;
  const std::uint64_t span = within + fs.inodeSize();
  const std::uint64_t blocks = CeilDiv(span, bs);
  std::vector<std::uint8_t> buffer(blocks * bs, 0);
  if (!fs.ReadBlocks(BlockNumber(block), buffer.data(), static_cast<std::uint32_t>(buffer.size()))) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(within),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(span));
}

std::optional<InodeHeldData> DataHeldInNode(ExtVolume& volume, const FileNode& node) {
  if (node.heldInNode) {
    const auto bytes = volume.nodes().HeldBytes(node);
    InodeHeldData held;
    held.bytes.assign(bytes.begin(), bytes.end());
    held.complete = held.bytes.size() >= node.size;
    return held;
  }
  if (node.usesExtents || node.inodeNumber == 0) return std::nullopt;
  if (node.size >= std::max<std::uint64_t>(volume.fileSystem().inodeSize(), kInodeBlockBytes)) return std::nullopt;
  const auto raw = ReadRawInode(volume.fileSystem(), node.inodeNumber);
  if (!raw) return std::nullopt;
  const ByteReader inode(*raw);
  const auto pointers = volume.nodes().BlockPointers(node);
  for (std::uint32_t i = 0; i < kBlockPointers; ++i) {
    if (inode.Le32(kInodeBlock + 4 * i) != pointers[i]) return std::nullopt;
  }
  return DataHeldInInode(*raw);
}

bool NodeHoldsNoData(ExtVolume& volume, const FileNode& node) {
  if (node.usesExtents) {
    if (!volume.nodes().Extents(node).empty()) return false;
  } else {
    for (const std::uint32_t pointer : volume.nodes().BlockPointers(node))
      if (pointer != 0) return false;
  }
  const auto held = DataHeldInNode(volume, node);
  return !held || held->bytes.empty();
}

}  // namespace ferrox
