// Fuzzes the EXT reader over a small, sound ext2 image that the input
// damages: superblock, descriptors, inode tables and directory blocks are
// overwritten byte by byte, then the volume is opened, its tree built and
// walked. With the input's first byte odd-high (0x80) the input itself is
// the image.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "extfs/ext_volume.h"
#include "fuzz/support/small_ext_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  fuzz::DamagedSmallVolume damaged(data, size);
  if (ExtVolume* opened = damaged.get()) {
    ExtVolume& volume = *opened;
    volume.SubtreeTotals(kOriginFileSystem, 2, "RootDir");
    volume.FindNode(kOriginJournal, 3, "x");
    for (std::uint32_t n : {2u, 11u, 14u, 17u, 33u}) volume.ReadInode(InodeNumber(n));
    std::multimap<std::uint32_t, DirEntryRecord> entries;
    std::vector<std::uint8_t> block(volume.fileSystem().blockSize());
    for (std::uint64_t b : {7u, 8u, 70u}) {
      volume.ReadBlocks(BlockNumber(b), block.data(), volume.fileSystem().blockSize());
      volume.CollectDirEntries(block, &entries, 0);
      volume.ParseDirectoryBlock(volume.tree().inodes.Find(0), block);
    }
  }
  return 0;
}
