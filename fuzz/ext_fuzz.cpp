// Fuzzes the EXT reader over a small, sound ext2 image that the input
// damages: superblock, descriptors, inode tables and directory blocks are
// overwritten byte by byte, then the volume is opened, its tree built and
// walked. With the input's first byte odd-high (0x80) the input itself is
// the image.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "storage/notifier.h"

namespace {

using namespace ferrox;

constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kBlocks = 128;

class SilentNotifier final : public Notifier {
 public:
  MessageAnswer Show(std::string_view, std::string_view, MessageButtons, MessageIcon) override {
    return MessageAnswer::kOk;
  }
};

void PutEntry(std::vector<std::uint8_t>& image, std::size_t& at, std::size_t blockEnd, std::uint32_t inode,
              std::uint8_t type, const std::string& name, bool last = false) {
  std::span<std::uint8_t> out(image);
  const std::uint16_t recLen =
      last ? static_cast<std::uint16_t>(blockEnd - at) : static_cast<std::uint16_t>((8 + name.size() + 3) & ~3u);
  PutLe32(out, at, inode);
  PutLe16(out, at + 4, recLen);
  image[at + 6] = static_cast<std::uint8_t>(name.size());
  image[at + 7] = type;
  for (std::size_t i = 0; i < name.size(); ++i) image[at + 8 + i] = static_cast<std::uint8_t>(name[i]);
  at += recLen;
}

void PutInode(std::vector<std::uint8_t>& image, std::uint32_t tableBlock, std::uint32_t slot, std::uint16_t mode,
              std::uint32_t size, std::uint16_t links, std::vector<std::uint32_t> blocks, std::uint32_t flags = 0,
              std::uint32_t dtime = 0) {
  std::span<std::uint8_t> inode(image.data() + tableBlock * kBlock + slot * 128, 128);
  PutLe16(inode, 0x00, mode);
  PutLe32(inode, 0x04, size);
  PutLe32(inode, 0x0C, 1700000000);
  PutLe32(inode, 0x14, dtime);
  PutLe16(inode, 0x1A, links);
  PutLe32(inode, 0x20, flags);
  for (std::size_t i = 0; i < blocks.size() && i < 15; ++i) PutLe32(inode, 0x28 + 4 * i, blocks[i]);
}

std::vector<std::uint8_t> BaseImage() {
  std::vector<std::uint8_t> image(kBlocks * kBlock);
  std::span<std::uint8_t> all(image);
  std::span<std::uint8_t> sb = all.subspan(1024, 1024);
  PutLe32(sb, 0x00, 32);
  PutLe32(sb, 0x04, kBlocks);
  PutLe32(sb, 0x0C, 10);
  PutLe32(sb, 0x10, 10);
  PutLe32(sb, 0x14, 1);
  PutLe32(sb, 0x20, 64);
  PutLe32(sb, 0x28, 16);
  PutLe16(sb, 0x38, 0xEF53);
  PutLe32(sb, 0x4C, 1);
  PutLe16(sb, 0x58, 128);
  PutLe32(sb, 0x60, 0x42);  // filetype, extents
  // Descriptors: group 0 at 3/4/5, group 1 at 65/66/67.
  for (std::uint32_t g = 0; g < 2; ++g) {
    PutLe32(all, 2048 + 32 * g + 0, 3 + 62 * g);
    PutLe32(all, 2048 + 32 * g + 4, 4 + 62 * g);
    PutLe32(all, 2048 + 32 * g + 8, 5 + 62 * g);
  }
  PutInode(image, 5, 1, 0x41ED, kBlock, 4, {7});             // 2: root
  PutInode(image, 5, 10, 0x81A4, 100, 2, {9});               // 11: file
  PutInode(image, 5, 11, 0x41ED, kBlock, 2, {8});            // 12: sub
  PutInode(image, 5, 12, 0xA1FF, 5, 1, {0x67726174});        // 13: fast symlink
  PutInode(image, 5, 13, 0x81A4, 3 * kBlock, 1, {}, 0x80000);  // 14: extents
  PutInode(image, 5, 14, 0x81A4, 20 * kBlock, 1, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 12});  // 15
  PutInode(image, 5, 15, 0x81A4, 10, 0, {9}, 0, 1700000001);  // 16: deleted
  PutInode(image, 67, 0, 0x41ED, kBlock, 2, {70});          // 17: in group 1
  // Extent root of inode 14: an index to the leaf block 10.
  std::span<std::uint8_t> root(image.data() + 5 * kBlock + 13 * 128 + 0x28, 60);
  PutLe16(root, 0, 0xF30A);
  PutLe16(root, 2, 1);
  PutLe16(root, 4, 4);
  PutLe16(root, 6, 1);
  PutLe32(root, 12 + 4, 10);
  std::span<std::uint8_t> leaf(image.data() + 10 * kBlock, kBlock);
  PutLe16(leaf, 0, 0xF30A);
  PutLe16(leaf, 2, 2);
  PutLe16(leaf, 4, 84);
  PutLe32(leaf, 12, 0);
  PutLe16(leaf, 16, 1);
  PutLe32(leaf, 20, 9);
  PutLe32(leaf, 24, 2);
  PutLe16(leaf, 28, 32770);
  PutLe32(leaf, 32, 20);
  // Indirect blocks of inode 15.
  PutLe32(all, 11 * kBlock, 9);
  PutLe32(all, 11 * kBlock + 8, 9);
  PutLe32(all, 12 * kBlock, 11);
  // Directories.
  std::size_t at = 7 * kBlock;
  PutEntry(image, at, 8 * kBlock, 2, 2, ".");
  PutEntry(image, at, 8 * kBlock, 2, 2, "..");
  PutEntry(image, at, 8 * kBlock, 11, 1, "hello");
  PutEntry(image, at, 8 * kBlock, 12, 2, "sub");
  PutEntry(image, at, 8 * kBlock, 13, 7, "link");
  PutEntry(image, at, 8 * kBlock, 14, 1, "ext");
  PutEntry(image, at, 8 * kBlock, 15, 1, "ind");
  PutEntry(image, at, 8 * kBlock, 16, 1, "gone");
  PutEntry(image, at, 8 * kBlock, 17, 2, "far", true);
  at = 8 * kBlock;
  PutEntry(image, at, 9 * kBlock, 12, 2, ".");
  PutEntry(image, at, 9 * kBlock, 2, 2, "..");
  PutEntry(image, at, 9 * kBlock, 11, 1, "again", true);
  at = 70 * kBlock;
  PutEntry(image, at, 71 * kBlock, 17, 2, ".");
  PutEntry(image, at, 71 * kBlock, 2, 2, "..");
  PutEntry(image, at, 71 * kBlock, 12, 2, "sub-again");
  PutEntry(image, at, 71 * kBlock, 16, 1, "deleted-entry", true);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> base = BaseImage();
  static SilentNotifier notifier;
  SetNotifier(&notifier);
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::vector<std::uint8_t> image;
  if ((flags & 0x80) && size > 2048) {
    image.assign(data + 1, data + size);
  } else {
    image = base;
    // Patches of four bytes: position (16 bits), region, value. Region
    // bit 0 aims at group 1's metadata, else the first 12 blocks.
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
      const std::uint32_t position = data[i] | (data[i + 1] << 8);
      const std::size_t offset = (data[i + 2] & 1) ? 65 * kBlock + position % (6 * kBlock) : position % (12 * kBlock);
      image[offset] = data[i + 3];
    }
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(image));
  auto previous = SetDeviceOpener([bytes](const std::string&, DeviceAccess) {
    return std::unique_ptr<Device>(std::make_unique<MemoryDevice>(bytes));
  });

  ExtVolume volume;
  volume.utf8Names = flags & 1;
  PartitionRecord record;
  record.diskPath = "fuzz.img";
  record.fsName = (flags & 2) ? "EXT4" : "EXT2";
  if (flags & 4) {
    record.usePrimarySuperblock = 0;
    record.altSuperblockSector = 2;
  }
  if (volume.ConfigureForPartition(record) && volume.BuildTree()) {
    volume.SubtreeTotals(kOriginFileSystem, 2, "RootDir");
    volume.FindNode(kOriginJournal, 3, "x");
    for (std::uint32_t n : {2u, 11u, 14u, 17u, 33u}) {
      InodeRecord inode;
      volume.ReadInode(InodeNumber(n), inode);
    }
    std::multimap<std::uint32_t, DirEntryRecord> entries;
    std::vector<std::uint8_t> block(volume.blockSize);
    for (std::uint64_t b : {7u, 8u, 70u}) {
      volume.ReadBlocks(BlockNumber(b), block.data(), volume.blockSize);
      volume.CollectDirEntries(block, &entries, 0);
      volume.ParseDirectoryBlock(volume.inodes.Find(0), block);
    }
  }
  SetDeviceOpener(previous);
  return 0;
}
