// An Apple partition map: the driver descriptor in block 0, then one map
// entry per block. Everything is big-endian.
#include <cstdio>
#include <string>
#include <vector>

#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"
#include "volumes/probe_reads.h"
#include "volumes/walk_context.h"

namespace ferrox {
namespace {

bool IsPlausibleBlockSize(std::uint32_t blockSize) {
  return blockSize >= 512 && blockSize <= 4096 && (blockSize & (blockSize - 1)) == 0;
}

bool IsHfsEntryType(const std::string& type) {
  return type == "Apple_HFS" || type == "Apple_HFSX" || type == "Apple_HFS+";
}

void AddAppleEntry(WalkContext& context, const ByteReader& entry, std::uint32_t blockSize, int& mapCounter) {
  PartitionRecord record = context.NewRecord();
  record.name = entry.CString(16, 32);
  record.typeText = entry.CString(48, 32);
  if (record.name.empty() || !IsHfsEntryType(record.typeText)) return;
  // The map counts in its own blocks (2,048 bytes on optical media); records
  // count 512-byte sectors like every other table's.
  const std::uint64_t sectorsPerBlock = blockSize / 512;
  record.startSector = std::uint64_t{entry.Be32(8)} * sectorsPerBlock;
  record.sectorCount = std::uint64_t{entry.Be32(12)} * sectorsPerBlock;
  const HfsVolumeName volume = ReadHfsVolumeName(context.device, record.startSector);
  record.label = volume.name;
  record.hfsKind = volume.kind;
  // Kinds 1 and 3 keep the map entry's own type text.
  const std::string entryType = record.typeText;
  NameHfsKind(record, volume.kind);
  if (volume.kind == 1 || volume.kind == 3) record.typeText = entryType;
  char name[32];
  std::snprintf(name, sizeof name, "Partition%d", mapCounter++);
  record.name = name;
  record.typeByte = 0xAF;
  record.entryKind = 0;
  context.source.partitions.push_back(std::move(record));
}

}  // namespace

void WalkAppleMap(WalkContext& context, std::span<const std::uint8_t> firstSectors) {
  const ByteReader descriptor(firstSectors);
  const std::uint32_t blockSize = descriptor.Be16(2);
  // A block size that no Apple disk uses would make every position below
  // meaningless (and 0 would put the first entry on the descriptor).
  if (!IsPlausibleBlockSize(blockSize)) return;
  context.source.bytesPerSector = blockSize;
  // The descriptor's block count is in the same blocks.
  context.source.sizeBytes = std::uint64_t{descriptor.Be32(4)} * blockSize;

  // The first map entry is block 1; with large blocks it lies beyond the
  // bytes already read.
  std::vector<std::uint8_t> extra;
  ByteReader first = descriptor.Sub(blockSize, 512);
  if (first.size() < 512) {
    extra = ReadFixed(context.device, blockSize, 512);
    first = ByteReader(extra);
  }
  if (!first.Matches(0, "PM")) return;

  const std::uint32_t entryCount = first.Be32(4);
  const std::uint64_t mapStart = std::uint64_t{first.Be32(8)} * blockSize;
  const std::uint64_t sourceSize = context.device.Size();
  // More entries than the source has blocks (or than any map has) is no map.
  if (entryCount > kMaxAppleMapEntries || entryCount > sourceSize / blockSize) return;
  context.source.appleMapEntries = entryCount;

  const auto map = ReadClipped(context.device, mapStart, std::uint64_t{entryCount} * blockSize);
  const ByteReader entries(map);
  int mapCounter = 0;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    AddAppleEntry(context, entries.Sub(std::uint64_t{i} * blockSize, blockSize), blockSize, mapCounter);
  }
}

}  // namespace ferrox
