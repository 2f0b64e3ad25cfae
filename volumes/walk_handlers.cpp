// The per-entry handlers of the table walk: Linux, HFS and every other type.
#include <cstdio>

#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"
#include "volumes/hfs_kinds.h"
#include "volumes/lvm/lvm_label.h"
#include "volumes/probe_reads.h"
#include "volumes/walk_context.h"

namespace ferrox {

PartitionRecord WalkContext::NewRecord() const {
  PartitionRecord record;
  record.diskPath = path;
  return record;
}

std::string WalkContext::TakePartitionName() {
  char name[32];
  std::snprintf(name, sizeof name, "Partition%d", partitionCounter++);
  return name;
}

TableEntry TableEntryAt(std::span<const std::uint8_t> sector, int index) {
  const ByteReader entry(ByteReader(sector).Sub(446 + 16 * static_cast<std::uint64_t>(index), 16));
  return {entry.U8(4), entry.Le32(8), entry.Le32(12)};
}

const char* FixedTypeLabel(std::uint8_t type) {
  switch (type) {
    case 0x80:
      return "Old Minix";
    case 0x81:
      return "Minix / old Lin";
    case 0x82:
      return "Linux swap";
    case 0x83:
    case 0x88:
    case 0x8E:
      return "Linux";
    case 0x84:
      return "OS/2 hidden C:";
    case 0x85:
      return "Linux extended";
    default:
      return nullptr;
  }
}

bool TakePhysicalVolume(WalkContext& context, PartitionRecord& record) {
  LvmPhysicalVolume volume;
  if (ProbeLvmLabel(context.device, volume, record.startSector, context.lvmTextBudget) == kLvmNoLabel) return false;
  context.lists.lvmDiscovery = 2;
  volume.devicePath = context.path;
  volume.deviceName = context.path + ":" + record.name;
  volume.sizeBytes = record.sectorCount * 512;
  volume.partitionStartSector = record.startSector;
  volume.inPartition = 1;
  volume.onPhysicalDrive = context.source.driveNumber.empty() ? 0 : 1;
  context.lists.physicalVolumes.push_back(std::move(volume));
  record.fsName = "EXT";
  record.isLvmPv = 1;
  return true;
}

PartitionRecord MakeLinuxRecord(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount,
                                std::uint8_t type, std::uint8_t entryKind) {
  PartitionRecord record = context.NewRecord();
  record.name = context.TakePartitionName();
  record.label = "Linux";
  record.startSector = startSector;
  record.sectorCount = sectorCount;
  record.typeByte = type;
  record.entryKind = entryKind;
  if (startSector <= UINT64_MAX - 2) record.fsName = ProbeExtAt(context.device, startSector + 2);
  TakePhysicalVolume(context, record);
  return record;
}

void AddLinuxPartition(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount, std::uint8_t type) {
  context.source.partitions.push_back(MakeLinuxRecord(context, startSector, sectorCount, type, 1));
}

void NameHfsKind(PartitionRecord& record, int kind) {
  record.typeText = HfsTextsOf(kind).typeText;
  record.fsName = HfsTextsOf(kind).fsName;
}

void AddHfsPartition(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount) {
  PartitionRecord record = context.NewRecord();
  const HfsVolumeName volume = ReadHfsVolumeName(context.device, startSector);
  record.label = volume.name;
  record.hfsKind = volume.kind;
  NameHfsKind(record, volume.kind);
  record.name = context.TakePartitionName();
  record.typeByte = 0xAF;
  record.entryKind = 0;
  record.startSector = startSector;
  record.sectorCount = sectorCount;
  context.source.partitions.push_back(std::move(record));
}

void AddGenericPartition(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount, std::uint8_t type,
                         std::uint8_t entryKind, bool testExfat) {
  PartitionRecord record = context.NewRecord();
  record.name = context.TakePartitionName();
  record.startSector = startSector;
  record.sectorCount = sectorCount;
  record.typeByte = type;
  record.entryKind = entryKind;
  // exFAT shares the NTFS type byte; its boot sector tells them apart.
  if (testExfat && type == 7 && IsExfatBootRecord(ReadSectorBytes(context.device, startSector, 512))) {
    record.typeByte = 5;
  }
  const char* fixed = FixedTypeLabel(record.typeByte);
  record.label = fixed ? fixed : ReadVolumeLabel(context.device, startSector, record.typeByte);
  context.source.partitions.push_back(std::move(record));
}

}  // namespace ferrox
