#include "volumes/partition_walk.h"

#include <vector>

#include "storage/byte_reader.h"
#include "storage/source_lists.h"
#include "volumes/ext_layout.h"
#include "volumes/fs_probes.h"
#include "volumes/hfs_kinds.h"
#include "volumes/lvm/lvm_label.h"
#include "volumes/probe_reads.h"
#include "volumes/walk_context.h"

namespace ferrox {
namespace {

// Sector 0 of a FAT, NTFS or exFAT volume starts with a jump over its
// parameter block. EB 48 90 and EB 63 90 are jumps that boot loaders put at
// the start of an MBR, so those are walked as tables.
bool LooksLikeBootRecord(const ByteReader& sector) {
  const std::uint8_t b0 = sector.U8(0);
  const std::uint8_t b1 = sector.U8(1);
  if (b0 == 0xEB && sector.U8(2) == 0x90 && b1 != 0x48 && b1 != 0x63) return true;
  return b0 == 0xE9 && sector.U8(11) == 0x00 && sector.U8(12) == 0x02;
}

PartitionRecord WholeSourceRecord(const WalkContext& context) {
  PartitionRecord record = context.NewRecord();
  record.name = "Partition0";
  record.startSector = 0;
  return record;
}

void AddWholeSourceBootRecord(WalkContext& context, std::span<const std::uint8_t> sector0) {
  const ByteReader boot(sector0);
  PartitionRecord record = WholeSourceRecord(context);
  if (IsNtfsBootRecord(sector0)) {
    record.typeByte = 7;
    record.sectorCount = boot.Le64(40);
  } else if (IsFat32BootRecord(sector0)) {
    record.typeByte = 12;
    record.sectorCount = boot.Le32(32);
  } else if (IsFat16BootRecord(sector0)) {
    record.typeByte = 6;
    record.sectorCount = boot.Le32(32) != 0 ? boot.Le32(32) : boot.Le16(19);
  } else if (IsExfatBootRecord(sector0)) {
    record.typeByte = 5;
    record.sectorCount = boot.Le64(72);
  }
  record.entryKind = 1;
  record.label = ReadVolumeLabel(context.device, 0, record.typeByte);
  context.source.partitions.push_back(std::move(record));
}

void AddWholeSourceExt(WalkContext& context, std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  PartitionRecord record = WholeSourceRecord(context);
  record.typeByte = 0x83;
  record.entryKind = 1;
  record.fsName = ExtVariantName(superblock);
  record.sectorCount = ExtBlockSize(sb) * sb.Le32(kSbBlocksCountLo) / 512;
  record.label = SuperblockVolumeName(superblock);
  context.source.partitions.push_back(std::move(record));
}

void AddWholeSourceHfs(WalkContext& context, int kind) {
  const HfsKindTexts& texts = HfsTextsOf(kind);
  PartitionRecord record = WholeSourceRecord(context);
  record.hfsKind = kind;
  record.typeByte = 0xAF;
  record.entryKind = 0;
  record.sectorCount = context.source.sizeBytes / 512;
  record.fsName = texts.fsName;
  record.label = texts.label;
  record.typeText = texts.typeText;
  context.source.partitions.push_back(std::move(record));
}

}  // namespace

void WalkSource(SourceLists& lists, Device& device, DiskSource& source, LvmPhysicalVolume& wholeSourcePv,
                const std::string& path) {
  if (source.bytesPerSector == 0) source.bytesPerSector = 512;
  const auto start = ReadFixed(device, 0, 2048);
  const ByteReader bytes(start);
  WalkContext context{lists, device, source, path};
  context.lvmTextBudget = device.Size();

  if (bytes.U8(510) == 0x55 && bytes.U8(511) == 0xAA) {
    if (LooksLikeBootRecord(bytes)) {
      AddWholeSourceBootRecord(context, bytes.Slice(0, 512));
    } else {
      WalkMbr(context, bytes.Slice(0, 512));
    }
    return;
  }
  if (bytes.Matches(512, "LABELONE")) {
    // The whole source is a physical volume; the label's contents decide
    // nothing here.
    source.wholeSourceLvm = 1;
    lists.lvmDiscovery = 1;
    ProbeLvmLabel(device, wholeSourcePv, 0);
    return;
  }
  if (bytes.Matches(0, "ER")) {
    WalkAppleMap(context, start);
    return;
  }
  const auto superblock = bytes.Slice(1024, 1024);
  if (IsValidSuperblock(superblock)) {
    AddWholeSourceExt(context, superblock);
    return;
  }
  const int hfsKind = HfsKindAt(superblock);
  if (hfsKind >= kHfsClassic && hfsKind <= kHfsWrapped) AddWholeSourceHfs(context, hfsKind);
}

}  // namespace ferrox
