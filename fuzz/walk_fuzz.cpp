// Serves arbitrary bytes as a source and runs the partition-table walk and
// every file-system probe over them, all reading the one device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/bytes_device.h"
#include "storage/byte_reader.h"
#include "storage/source_lists.h"
#include "volumes/fs_probes.h"
#include "volumes/partition_walk.h"
#include "volumes/scan_probes.h"

namespace {

constexpr const char* kFuzzPath = "/fuzz/source.img";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  fuzz::BytesDevice device({data, size});

  DiskSource source;
  source.path = kFuzzPath;
  source.bytesPerSector = 512;
  // The walk is told the real input length, so the source's stated size agrees with what the
  // device can serve.
  source.sizeBytes = size;
  LvmPhysicalVolume pv;
  SourceLists lists;
  WalkSource(lists, device, source, pv, kFuzzPath);

  // The probes on their own, at the places the input itself names.
  const ByteReader bytes(data, size);
  const auto sector0 = bytes.Slice(0, 512);
  const auto superblock = bytes.Slice(1024, 1024);
  IsFat16BootRecord(sector0);
  IsFat32BootRecord(sector0);
  IsNtfsBootRecord(sector0);
  IsExfatBootRecord(sector0);
  HfsKindAt(superblock);
  // The variant and name readers run only on a superblock that passed the validity test.
  if (IsValidSuperblock(superblock)) {
    ExtVariantName(superblock);
    SuperblockVolumeName(superblock);
  }
  // Sector 2 is byte 1024, the same place as the superblock slice above.
  ProbeExtAt(device, 2);
  // The modulo keeps the sector within the first 32 KiB, where an input is likely to have bytes.
  const std::uint64_t firstSector = bytes.Le32(0) % 64;
  ReadHfsVolumeName(device, firstSector);
  for (const std::uint8_t type : {4, 6, 7, 11, 12, 13, 14, 0x83, 5}) ReadVolumeLabel(device, firstSector, type);
  // Here the sector is a raw 64-bit value from the input, so positions far past the end are tried
  // as well.
  ReadVolumeLabel(device, bytes.Le64(8), 7);
  // The fixup gets a copy because the input is const; a short input is padded with zeros to a full
  // 1024-byte record.
  std::vector<std::uint8_t> record(data, data + std::min<std::size_t>(size, 1024));
  record.resize(1024);
  ApplyNtfsFixup(record);

  PartitionRecord partition;
  LocateExtPartition(device, superblock, 2, partition);
  // The same call again, with a start sector the input chooses in place of the plausible 2.
  LocateExtPartition(device, superblock, bytes.Le32(16), partition);
  ConfirmExtRoot(device, superblock, 0, LimitsOfSuperblock(superblock));
  IsValidDirEntry(bytes.Slice(0, 16), bytes.Le32(4));
  return 0;
}
