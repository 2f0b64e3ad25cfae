#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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
//
// Nothing is built per input: the patches are written into the process's
// one working copy of the sound image and undone at destruction, and an
// input that is an image is served where it lies. So at most one lives at
// a time, and the input must outlive it.
class DamagedSmallImage {
 public:
  DamagedSmallImage(const std::uint8_t* data, std::size_t size);
  ~DamagedSmallImage();
  DamagedSmallImage(const DamagedSmallImage&) = delete;
  DamagedSmallImage& operator=(const DamagedSmallImage&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool patched_ = false;
  std::span<const std::uint8_t> bytes_;
};

// Threads of a tree build for flag byte `flags`: bits 0x10 and 0x20 both
// set build on two (the parallel inode decode, folder read-ahead and
// subtree linking), else the build runs on the calling thread. Starting
// the threads costs several times the rest of a build under the
// sanitizers, so only the inputs that ask for them pay it.
unsigned BuildThreads(std::uint8_t flags);

// Answers every message with OK and shows nothing.
class SilentNotifier final : public Notifier {
 public:
  MessageAnswer Show(std::string_view, std::string_view, MessageButtons, MessageIcon) override {
    return MessageAnswer::kOk;
  }
};

// While alive, every OpenDevice serves `bytes` as a read-only source,
// without a copy: the bytes must outlive it.
class ScopedImageOpener {
 public:
  explicit ScopedImageOpener(std::span<const std::uint8_t> bytes);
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
// with its tree built (names read as UTF-8 with flag bit 0x01, on the
// threads BuildThreads gives). One lives at a time (see DamagedSmallImage).
class DamagedSmallVolume {
 public:
  DamagedSmallVolume(const std::uint8_t* data, std::size_t size);
  DamagedSmallVolume(const DamagedSmallVolume&) = delete;
  DamagedSmallVolume& operator=(const DamagedSmallVolume&) = delete;

  // Null when the damaged image does not open or its tree is not built.
  ExtVolume* get() { return built_ ? &volume_ : nullptr; }

 private:
  DamagedSmallImage image_;
  ScopedImageOpener opener_;
  ExtVolume volume_;
  bool built_ = false;
};

}  // namespace ferrox::fuzz
