// Times one lost-partition scan over an image: the engine's own loop,
// without the CLI around it. Prints the finds, the bytes the scan read and
// the wall time, for bench/lost-partitions.
//
// usage: lost_partition_driver IMAGE sector|cylinder [HEADS SECTORS_PER_TRACK] [CHUNK_MIB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scans/lost_partition_scan.h"
#include "storage/device.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IMAGE sector|cylinder [HEADS SECTORS_PER_TRACK] [CHUNK_MIB]\n", argv[0]);
    return 2;
  }
  auto device = ferrox::OpenDevice(argv[1]);
  if (!device) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  ferrox::PartitionScanRequest request;
  const std::string mode = argv[2];
  request.mode = mode == "sector" ? ferrox::PartitionScanMode::kSector : ferrox::PartitionScanMode::kCylinder;
  request.heads = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 255;
  request.sectorsPerTrack = argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 63;
  if (argc > 5) request.chunkBytes = static_cast<std::size_t>(std::atoi(argv[5])) << 20;

  const auto began = std::chrono::steady_clock::now();
  const auto outcome = ferrox::ScanForExtPartitions(*device, request);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (const auto& find : outcome.finds) {
    std::printf("find %llu %llu %s%s\n", static_cast<unsigned long long>(find.startSector),
                static_cast<unsigned long long>(find.sectorCount), find.fsName.c_str(),
                find.truncated ? " truncated" : "");
  }
  std::printf("read %llu bytes in %.3f s: %.0f MB/s over the image\n",
              static_cast<unsigned long long>(outcome.bytesRead), seconds,
              static_cast<double>(device->Size()) / 1e6 / seconds);
  return 0;
}
