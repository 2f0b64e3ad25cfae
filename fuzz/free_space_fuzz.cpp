// Fuzzes free-space extraction over the small ext2 image damaged by the
// input (see fuzz/support/small_ext_image.h): block bitmaps, descriptors
// and the superblock's features (uninitialised groups, bigalloc) come from
// the damaged bytes. The output file lies in a scratch folder removed
// after every input. Flag bit 0x08 packs the free blocks.
#include <cstddef>
#include <cstdint>

#include "extfs/ext_volume.h"
#include "extfs/free_space.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/small_ext_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  static fuzz::SilentNotifier notifier;
  SetNotifier(&notifier);
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const fuzz::DamagedSmallImage image(data, size);
  const std::uint64_t imageBytes = image.bytes().size();
  const fuzz::ScopedImageOpener opener(image.bytes());

  const fuzz::ScratchFolder scratch;
  if (scratch.path().empty()) return 0;
  const auto layout = (flags & 8) ? FreeSpaceLayout::kPacked : FreeSpaceLayout::kInPlace;
  ExtVolume volume;
  volume.SetDecodeThreads(fuzz::BuildThreads(flags));
  const FreeSpaceResult result =
      ExtractFreeSpace(volume, fuzz::SmallImageRecord(flags), (scratch.path() / "free").string(), {}, layout);
  // Whatever the bitmaps say, each block is copied at most once and only
  // when the source holds it, and the output never outgrows the volume the
  // superblock describes (unreadable free blocks keep their place as zeros).
  if (result.blocksWritten * volume.fileSystem().blockSize() > imageBytes) __builtin_trap();
  std::uint64_t volumeBytes = 0;
  if (!__builtin_mul_overflow(volume.fileSystem().blocksCount(), std::uint64_t{volume.fileSystem().blockSize()},
                              &volumeBytes) &&
      result.outputBytes > volumeBytes) {
    __builtin_trap();
  }
  return 0;
}
