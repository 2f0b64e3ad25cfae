// Serves arbitrary bytes as a source and runs the lost-partition scan over
// them in both modes: every 512-byte position is a candidate, and the
// confirmation reads go wherever the forged superblocks point.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/bytes_device.h"
#include "scans/lost_partition_scan.h"
#include "scans/superblock_candidate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  // The candidate test alone, on the input as one superblock.
  (void)ReadSuperblockCandidate({data, size}, size);

  fuzz::BytesDevice device({data, size});
  PartitionScanRequest request;
  request.mode = PartitionScanMode::kSector;
  request.chunkBytes = 3 * 512;  // small requests: many request ends
  const auto sector = ScanForExtPartitions(device, request);
  for (const auto& find : sector.finds) {
    if (find.startSector * 512 >= size || find.sectorCount > size / 512 - find.startSector) __builtin_trap();
  }
  request.mode = PartitionScanMode::kCylinder;
  request.heads = 2;
  request.sectorsPerTrack = 3;
  (void)ScanForExtPartitions(device, request);
  return 0;
}
