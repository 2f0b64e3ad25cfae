// A GPT behind a protective MBR entry.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/text_format.h"
#include "volumes/ext_layout.h"
#include "volumes/fs_probes.h"
#include "volumes/hfs_kinds.h"
#include "volumes/probe_reads.h"
#include "volumes/walk_context.h"

namespace ferrox {
namespace {

using TypeId = std::array<std::uint8_t, 16>;

// The entry types that can hold a volume worth naming, as stored on disk
// (the first three fields of a GUID are little-endian). Every one of them is
// first tested for an LVM2 label, then named by what it holds; the Linux
// types are what partitioning tools and installers write for Linux disks.
constexpr std::array<TypeId, 5> kConsideredTypes = {{
    // EBD0A0A2-B9E5-4433-87C0-68B6B72699C7: basic data
    {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7},
    // 48465300-0000-11AA-AA11-00306543ECAC: HFS+
    {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC},
    // C12A7328-F81F-11D2-BA4B-00A0C93EC93B: EFI system
    {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B},
    // 0FC63DAF-8483-4772-8E79-3D69D8477DE4: Linux file-system data
    {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47, 0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4},
    // E6D6D379-F507-44C2-A23C-238F2A3DF928: Linux LVM
    {0x79, 0xD3, 0xD6, 0xE6, 0x07, 0xF5, 0xC2, 0x44, 0xA2, 0x3C, 0x23, 0x8F, 0x2A, 0x3D, 0xF9, 0x28},
}};

bool IsConsideredType(const ByteReader& entry) {
  const auto id = entry.Slice(0, 16);
  if (id.size() != 16) return false;
  for (const auto& type : kConsideredTypes) {
    if (std::equal(type.begin(), type.end(), id.begin())) return true;
  }
  return false;
}

// The entry name: up to 36 UTF-16 characters, ending at the first zero.
std::string EntryName(const ByteReader& entry) {
  std::string utf16;
  for (std::uint64_t i = 0; i < 36; ++i) {
    const std::uint16_t unit = entry.Le16(56 + 2 * i);
    if (unit == 0) break;
    utf16.push_back(static_cast<char>(unit & 0xFF));
    utf16.push_back(static_cast<char>(unit >> 8));
  }
  if (utf16.empty()) return "";
  return ConvertText(utf16, "UTF-16LE", "UTF-8").value_or("");
}

void SetHfsByKind(PartitionRecord& record, int kind) {
  record.hfsKind = kind;
  record.typeByte = 0xAF;
  record.fsName = HfsTextsOf(kind).fsName;
  record.label = HfsTextsOf(kind).label;
}

// Names and sizes a considered entry by what its first sectors hold.
void DescribeByContents(WalkContext& context, PartitionRecord& record, std::span<const std::uint8_t> head) {
  const ByteReader bytes(head);
  const auto boot = bytes.Slice(0, 512);
  const auto superblock = bytes.Slice(1024, 1024);
  // Boot records, in the order they are tested: the name suffix and the
  // type byte they give (the type byte also says how the label is read;
  // exFAT's none).
  struct BootKind {
    bool (*matches)(std::span<const std::uint8_t>);
    const char* suffix;
    std::uint8_t typeByte;
  };
  static constexpr BootKind kBootKinds[] = {{IsFat32BootRecord, "(fat)", 11},
                                            {IsFat16BootRecord, "(fat)", 6},
                                            {IsNtfsBootRecord, "(NTFS)", 7},
                                            {IsExfatBootRecord, "(exFat)", 5}};
  for (const BootKind& kind : kBootKinds) {
    if (!kind.matches(boot)) continue;
    record.name += kind.suffix;
    record.typeByte = kind.typeByte;
    if (kind.typeByte != 5) record.label = ReadVolumeLabel(context.device, record.startSector, kind.typeByte);
    return;
  }
  if (IsValidSuperblock(superblock)) {
    const ByteReader sb(superblock);
    record.name += context.TakePartitionName();
    record.typeByte = 0x83;
    record.fsName = ExtVariantName(superblock);
    // The file system's own size, which may be less than the entry's.
    record.sectorCount = ExtBlockSize(sb) * sb.Le32(kSbBlocksCountLo) / context.source.bytesPerSector;
    record.label = SuperblockVolumeName(superblock);
  } else {
    int kind = HfsKindAt(superblock);
    if (kind == 0 && record.name.find("Apple_HFS") != std::string::npos) kind = kHfsUnknown;
    if (kind != 0) SetHfsByKind(record, kind);
  }
}

void AddGptEntry(WalkContext& context, const ByteReader& entry) {
  PartitionRecord record = context.NewRecord();
  record.startSector = entry.Le64(32);
  record.sectorCount = entry.Le64(40) - record.startSector + 1;
  record.name = EntryName(entry);
  const auto head = ReadSectorBytes(context.device, record.startSector, 2048);

  // A physical volume in the entry is recorded as a Linux partition; the
  // number is only used when a label is there.
  PartitionRecord linux = context.NewRecord();
  linux.startSector = record.startSector;
  linux.sectorCount = record.sectorCount;
  linux.label = "Linux";
  linux.typeByte = 0x83;
  linux.entryKind = 1;
  char name[32];
  std::snprintf(name, sizeof name, "Partition%d", context.partitionCounter);
  linux.name = name;
  if (linux.startSector <= UINT64_MAX - 2) linux.fsName = ProbeExtAt(context.device, linux.startSector + 2);
  if (TakePhysicalVolume(context, linux)) {
    ++context.partitionCounter;
    context.source.partitions.push_back(std::move(linux));
    return;
  }

  DescribeByContents(context, record, head);
  context.source.partitions.push_back(std::move(record));
}

}  // namespace

void WalkGpt(WalkContext& context, std::uint64_t headerSector) {
  const auto header = ReadSectorBytes(context.device, headerSector, 512);
  const ByteReader fields(header);
  const std::uint64_t arrayStart = fields.Le64(72);
  const std::uint32_t entryCount = fields.Le32(80);
  const std::uint32_t entrySize = fields.Le32(84);
  if (entryCount > kMaxGptEntries) return;
  // An entry holds at least the 128 bytes read from it; sizes are multiples
  // of 8 on every real table. Anything else is not a table to trust.
  if (entrySize < 128 || entrySize % 8 != 0 || entrySize > kMaxGptEntrySize) return;

  std::uint64_t arrayOffset = 0;
  if (!SectorByteOffset(arrayStart, 0, arrayOffset)) return;
  const auto array = ReadClipped(context.device, arrayOffset, std::uint64_t{entryCount} * entrySize);
  const ByteReader entries(array);
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    const ByteReader entry = entries.Sub(std::uint64_t{i} * entrySize, entrySize);
    if (entry.Le64(32) == 0) break;
    if (IsConsideredType(entry)) AddGptEntry(context, entry);
  }
}

}  // namespace ferrox
