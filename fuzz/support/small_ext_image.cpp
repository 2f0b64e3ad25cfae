/*
 * Builds one sound ext2 image in memory and lends it to the EXT reader with an input's damage
 * applied. The sound image and a working copy are made once per process; DamagedSmallImage writes
 * its patches into the copy, and its destructor walks the same patches to put the sound bytes
 * back. DamagedSmallVolume builds on that in member order: the image, then the opener that serves
 * its bytes, then the volume. Destruction runs the other way, so the volume is gone before the
 * opener is restored and the patches are undone.
 */
#include "fuzz/support/small_ext_image.h"

#include <span>
#include <string>
#include <utility>

#include "fuzz/support/bytes_device.h"
#include "storage/byte_reader.h"

namespace ferrox::fuzz {

namespace {

// Writes one directory entry and moves `at` past it. The length is the 8-byte header plus the
// name, rounded up to 4: "hello" takes (8 + 5 + 3) & ~3 = 16 bytes. The last entry stretches to
// blockEnd, because the records of an ext2 directory block must fill it.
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

// `slot` counts from zero within one group's table, so slot 10 of block 5 is inode 11. Fields not
// written here keep the zeros of the fresh image.
void PutInode(std::vector<std::uint8_t>& image, std::uint32_t tableBlock, std::uint32_t slot, std::uint16_t mode,
              std::uint32_t size, std::uint16_t links, std::vector<std::uint32_t> blocks, std::uint32_t flags = 0,
              std::uint32_t dtime = 0) {
  std::span<std::uint8_t> inode(image.data() + tableBlock * kSmallBlock + slot * 128, 128);
  PutLe16(inode, 0x00, mode);
  PutLe32(inode, 0x04, size);
  PutLe32(inode, 0x0C, 1700000000);
  PutLe32(inode, 0x14, dtime);
  PutLe16(inode, 0x1A, links);
  PutLe32(inode, 0x20, flags);
  for (std::size_t i = 0; i < blocks.size() && i < 15; ++i) PutLe32(inode, 0x28 + 4 * i, blocks[i]);
}

std::vector<std::uint8_t> BuildImage() {
  std::vector<std::uint8_t> image(kSmallBlocks * kSmallBlock);
  std::span<std::uint8_t> all(image);
  std::span<std::uint8_t> sb = all.subspan(1024, 1024);
  PutLe32(sb, 0x00, 32);
  PutLe32(sb, 0x04, kSmallBlocks);
  PutLe32(sb, 0x0C, 10);
  PutLe32(sb, 0x10, 10);
  // With first data block 1 and 64 blocks per group, group 0 covers blocks 1 to 64 and group 1
  // starts at 65.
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
  PutInode(image, 5, 1, 0x41ED, kSmallBlock, 4, {7});               // 2: root
  PutInode(image, 5, 10, 0x81A4, 100, 2, {9});                      // 11: file
  PutInode(image, 5, 11, 0x41ED, kSmallBlock, 2, {8});              // 12: sub
  // A target this short is kept in the block pointers themselves, so the value passed is text and
  // not a block number.
  PutInode(image, 5, 12, 0xA1FF, 5, 1, {0x67726174});               // 13: fast symlink
  PutInode(image, 5, 13, 0x81A4, 3 * kSmallBlock, 1, {}, 0x80000);  // 14: extents
  // Pointer 12 is the single-indirect block 11 and pointer 13 the double-indirect block 12; both
  // are filled in below.
  PutInode(image, 5, 14, 0x81A4, 20 * kSmallBlock, 1, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 12});  // 15
  // A link count of 0 with a deletion time set is what marks the inode as deleted.
  PutInode(image, 5, 15, 0x81A4, 10, 0, {9}, 0, 1700000001);                                          // 16: deleted
  PutInode(image, 67, 0, 0x41ED, kSmallBlock, 2, {70});                                               // 17: in group 1
  // Extent root of inode 14: an index to the leaf block 10.
  std::span<std::uint8_t> root(image.data() + 5 * kSmallBlock + 13 * 128 + 0x28, 60);
  // Header of a depth 1 tree: one entry used of the four that fit in the 60 bytes, (60 - 12) / 12.
  PutLe16(root, 0, 0xF30A);
  PutLe16(root, 2, 1);
  PutLe16(root, 4, 4);
  PutLe16(root, 6, 1);
  PutLe32(root, 12 + 4, 10);
  std::span<std::uint8_t> leaf(image.data() + 10 * kSmallBlock, kSmallBlock);
  // The leaf maps file block 0 to block 9 and leaves file block 1 as a hole. A length above 32768
  // marks an unwritten extent, so 32770 means 2 unwritten blocks, from file block 2 at block 20.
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
  PutLe32(all, 11 * kSmallBlock, 9);
  // Entries 0 and 2 of block 11 are set and entry 1 is not, so file blocks 12 and 14 are both
  // block 9 with a hole at 13.
  PutLe32(all, 11 * kSmallBlock + 8, 9);
  PutLe32(all, 12 * kSmallBlock, 11);
  // Directories.
  std::size_t at = 7 * kSmallBlock;
  PutEntry(image, at, 8 * kSmallBlock, 2, 2, ".");
  PutEntry(image, at, 8 * kSmallBlock, 2, 2, "..");
  PutEntry(image, at, 8 * kSmallBlock, 11, 1, "hello");
  PutEntry(image, at, 8 * kSmallBlock, 12, 2, "sub");
  PutEntry(image, at, 8 * kSmallBlock, 13, 7, "link");
  PutEntry(image, at, 8 * kSmallBlock, 14, 1, "ext");
  PutEntry(image, at, 8 * kSmallBlock, 15, 1, "ind");
  PutEntry(image, at, 8 * kSmallBlock, 16, 1, "gone");
  PutEntry(image, at, 8 * kSmallBlock, 17, 2, "far", true);
  at = 8 * kSmallBlock;
  PutEntry(image, at, 9 * kSmallBlock, 12, 2, ".");
  PutEntry(image, at, 9 * kSmallBlock, 2, 2, "..");
  PutEntry(image, at, 9 * kSmallBlock, 11, 1, "again", true);
  at = 70 * kSmallBlock;
  PutEntry(image, at, 71 * kSmallBlock, 17, 2, ".");
  PutEntry(image, at, 71 * kSmallBlock, 2, 2, "..");
  // Folder 12 is listed in the root too, so the tree holds one folder under two parents.
  PutEntry(image, at, 71 * kSmallBlock, 12, 2, "sub-again");
  PutEntry(image, at, 71 * kSmallBlock, 16, 1, "deleted-entry", true);
  return image;
}

}  // namespace

const std::vector<std::uint8_t>& SmallExtImage() {
  static const std::vector<std::uint8_t> image = BuildImage();
  return image;
}

namespace {

// The copy of the sound image that patches are written into.
std::vector<std::uint8_t>& WorkingImage() {
  static std::vector<std::uint8_t> image = SmallExtImage();
  return image;
}

// Skips the flag byte and ignores a tail shorter than four bytes. The modulo keeps offsets inside
// the chosen region: bytes 05 04 01 FF give position 1029 and region 1, so 255 goes to 65 * 1024 +
// 1029 = 67589.
template <typename Visit>
void ForEachPatch(const std::uint8_t* data, std::size_t size, Visit visit) {
  for (std::size_t i = 1; i + 4 <= size; i += 4) {
    const std::uint32_t position = data[i] | (data[i + 1] << 8);
    const std::size_t offset =
        (data[i + 2] & 1) ? 65 * kSmallBlock + position % (6 * kSmallBlock) : position % (12 * kSmallBlock);
    visit(offset, data[i + 3]);
  }
}

}  // namespace

DamagedSmallImage::DamagedSmallImage(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
  // The size test comes first, so an empty input's flag byte is not read. On this path patched_
  // stays false and the destructor leaves the working copy alone.
  if (size > 2048 && (data[0] & 0x80)) {
    bytes_ = std::span<const std::uint8_t>(data + 1, size - 1);
    return;
  }
  std::vector<std::uint8_t>& image = WorkingImage();
  if (size > 0) {
    ForEachPatch(data, size, [&](std::size_t offset, std::uint8_t value) { image[offset] = value; });
    patched_ = true;
  }
  bytes_ = image;
}

DamagedSmallImage::~DamagedSmallImage() {
  if (!patched_) return;
  std::vector<std::uint8_t>& image = WorkingImage();
  const std::vector<std::uint8_t>& sound = SmallExtImage();
  // Restoring from the sound image, not from saved values, gives the right byte even when several
  // patches hit one offset.
  ForEachPatch(data_, size_, [&](std::size_t offset, std::uint8_t) { image[offset] = sound[offset]; });
}

unsigned BuildThreads(std::uint8_t flags) { return (flags & 0x30) == 0x30 ? 2 : 1; }

// The path is ignored and each open gets its own BytesDevice over the same bytes.
ScopedImageOpener::ScopedImageOpener(std::span<const std::uint8_t> bytes)
    : previous_(SetDeviceOpener([bytes](const std::string&, DeviceAccess) {
        return std::unique_ptr<Device>(std::make_unique<BytesDevice>(bytes));
      })) {}

ScopedImageOpener::~ScopedImageOpener() { SetDeviceOpener(std::move(previous_)); }

DamagedSmallVolume::DamagedSmallVolume(const std::uint8_t* data, std::size_t size)
    : image_(data, size), opener_(image_.bytes()) {
  // Static because the notifier stays registered after this object is gone.
  static SilentNotifier notifier;
  SetNotifier(&notifier);
  // Without a flag byte nothing is opened, and get() returns null.
  if (size == 0) return;
  volume_.SetUtf8Names(data[0] & 1);
  volume_.SetDecodeThreads(BuildThreads(data[0]));
  built_ = volume_.ConfigureForPartition(SmallImageRecord(data[0])) && volume_.BuildTree();
}

PartitionRecord SmallImageRecord(std::uint8_t flags) {
  PartitionRecord record;
  record.diskPath = "fuzz.img";
  record.fsName = (flags & 2) ? "EXT4" : "EXT2";
  if (flags & 4) {
    record.usePrimarySuperblock = 0;
    // In 512-byte sectors, 2 is byte 1024, where BuildImage puts its superblock.
    record.altSuperblockSector = 2;
  }
  return record;
}

}  // namespace ferrox::fuzz
