#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "extfs/ext_volume.h"
#include "storage/device.h"
#include "storage/notifier.h"

// A small, sound ext2 image (128 blocks of 1 KiB, two groups) that the fuzz
// targets of the EXT reader damage with their input, and what they share
// around it.
namespace ferrox::fuzz {

constexpr std::uint32_t kSmallBlock = 1024;
constexpr std::uint32_t kSmallBlocks = 128;

// The sound image: a root with a file, a folder, a fast symbolic link, an
// extent-mapped file, a file with indirect blocks, a deleted file and a
// folder in group 1.
const std::vector<std::uint8_t>& SmallExtImage();

// The image an input stands for. Byte 0 holds flags; with bit 0x80 set and
// more than 2 KiB of input, the rest of the input is the image itself.
// Otherwise the rest is patches of four bytes each: position (16 bits),
// region, value. Region bit 0 aims the patch at group 1's metadata (blocks
// 65-70), else at the first 12 blocks (superblock, descriptors, bitmaps,
// inode table, directories, the extent leaf and indirect blocks).
std::vector<std::uint8_t> DamagedSmallExtImage(const std::uint8_t* data, std::size_t size);

// Answers every message with OK and shows nothing.
class SilentNotifier final : public Notifier {
 public:
  MessageAnswer Show(std::string_view, std::string_view, MessageButtons, MessageIcon) override {
    return MessageAnswer::kOk;
  }
};

// While alive, every OpenDevice serves `bytes` as a read-only source.
class ScopedImageOpener {
 public:
  explicit ScopedImageOpener(std::shared_ptr<std::vector<std::uint8_t>> bytes);
  ~ScopedImageOpener();
  ScopedImageOpener(const ScopedImageOpener&) = delete;
  ScopedImageOpener& operator=(const ScopedImageOpener&) = delete;

 private:
  DeviceOpener previous_;
};

// The partition record of the image as the open-image walk would make it;
// flag bit 0x02 names it EXT4, bit 0x04 selects the backup superblock.
PartitionRecord SmallImageRecord(std::uint8_t flags);

// What the EXT reader's targets start from: messages silenced, the image
// an input stands for served while this lives, and a volume opened on it
// with its tree built (names read as UTF-8 with flag bit 0x01).
class DamagedSmallVolume {
 public:
  DamagedSmallVolume(const std::uint8_t* data, std::size_t size);
  DamagedSmallVolume(const DamagedSmallVolume&) = delete;
  DamagedSmallVolume& operator=(const DamagedSmallVolume&) = delete;

  // Null when the damaged image does not open or its tree is not built.
  ExtVolume* get() { return built_ ? &volume_ : nullptr; }

 private:
  ScopedImageOpener opener_;
  ExtVolume volume_;
  bool built_ = false;
};

}  // namespace ferrox::fuzz
