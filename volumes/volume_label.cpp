// Volume labels of FAT16, FAT32, NTFS and EXT partitions.
#include <string>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/checked_math.h"
#include "storage/text_format.h"
#include "volumes/ext_layout.h"
#include "volumes/fs_probes.h"
#include "volumes/probe_reads.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kDirEntrySize = 32;

// Walks FAT directory entries for the volume-label entry. An all-zero first
// half ends the directory; attribute 0x08 (or 0x28 with the archive bit)
// marks the label, given as the 11 name bytes as stored.
std::string FindFatLabelEntry(std::span<const std::uint8_t> directory) {
  const ByteReader entries(directory);
  for (std::uint64_t offset = 0; entries.Has(offset, kDirEntrySize); offset += kDirEntrySize) {
    bool empty = true;
    for (std::uint64_t i = 0; i < 16 && empty; ++i) empty = entries.U8(offset + i) == 0;
    if (empty) return "";
    const std::uint8_t attribute = entries.U8(offset + 11);
    if (attribute == 0x08 || attribute == 0x28) {
      const auto name = entries.Slice(offset, 11);
      return std::string(name.begin(), name.end());
    }
  }
  return "";
}

// Byte position of `sector` counted in units of the volume's own sector size.
bool VolumeByteOffset(std::uint64_t sector, std::uint64_t bytesPerSector, std::uint64_t& offset) {
  return CheckedMul(sector, bytesPerSector, &offset);
}

std::string Fat16Label(Device& device, std::uint64_t firstSector) {
  const auto boot = ReadSectorBytes(device, firstSector, 512);
  const ByteReader bpb(boot);
  // Sums of 16-bit fields and a first sector from disk: wrap-around can only
  // point somewhere meaningless, which then fails to hold a label.
  const std::uint64_t rootSector = firstSector + bpb.Le16(14) + std::uint64_t{bpb.U8(16)} * bpb.Le16(22);
  std::uint64_t offset = 0;
  if (!VolumeByteOffset(rootSector, bpb.Le16(11), offset)) return "";
  const auto root = ReadClipped(device, offset, std::uint64_t{bpb.Le16(17)} * kDirEntrySize);
  return FindFatLabelEntry(root);
}

std::string Fat32Label(Device& device, std::uint64_t firstSector) {
  const auto boot = ReadSectorBytes(device, firstSector, 512);
  const ByteReader bpb(boot);
  const std::uint64_t bytesPerSector = bpb.Le16(11);
  const std::uint64_t rootSector = firstSector + bpb.Le16(14) + std::uint64_t{bpb.U8(16)} * bpb.Le32(36) +
                                   (std::uint64_t{bpb.Le32(44)} - 2) * bpb.U8(13);
  std::uint64_t offset = 0;
  if (!VolumeByteOffset(rootSector, bytesPerSector, offset)) return "";
  const auto root = ReadFixed(device, offset, static_cast<std::size_t>(bytesPerSector < 1024 ? bytesPerSector : 1024));
  return FindFatLabelEntry(root);
}

std::string NtfsLabel(Device& device, std::uint64_t firstSector) {
  const auto boot = ReadSectorBytes(device, firstSector, 512);
  const ByteReader bpb(boot);
  const std::uint64_t bytesPerSector = bpb.Le16(11);
  // The volume file is record 3 of the MFT: records are 1,024 bytes, so it
  // starts 6 sectors into the MFT.
  const std::uint64_t recordSector = firstSector + bpb.Le64(48) * bpb.U8(13) + 6;
  const std::size_t recordSize = static_cast<std::size_t>(2 * bytesPerSector);
  if (recordSize < 1024) return "";
  std::uint64_t offset = 0;
  if (!SectorByteOffset(recordSector, 0, offset)) return "";
  auto record = ReadFixed(device, offset, recordSize);
  if (!ApplyNtfsFixup(record)) return "";

  const ByteReader attributes(record);
  std::uint64_t at = attributes.Le16(20);
  while (attributes.Has(at, 8)) {
    const std::uint32_t type = attributes.Le32(at);
    const std::uint32_t length = attributes.Le32(at + 4);
    if (type == 0xFFFFFFFF || length == 0) break;
    const std::uint32_t valueLength = attributes.Le32(at + 16);
    if (type == 0x60 && valueLength != 0) {
      const auto value = attributes.Slice(at + attributes.Le16(at + 10), valueLength);
      const std::string utf16(value.begin(), value.end());
      return ConvertText(utf16, "UTF-16LE", "UTF-8").value_or("");
    }
    at += length;
  }
  return "";
}

std::string ExtLabel(Device& device, std::uint64_t firstSector) {
  // Past the last sector a 64-bit offset can name, the read gives zeros.
  return SuperblockVolumeName(ReadSectorBytes(device, SaturatingAdd(firstSector, std::uint64_t{2}), kSuperblockSize));
}

}  // namespace

bool ApplyNtfsFixup(std::span<std::uint8_t> record) {
  const ByteReader view(record);
  if (view.size() < 1024 || !view.Matches(0, "FILE")) return false;
  const std::uint8_t sequenceOffset = view.U8(4);
  if (sequenceOffset != 0x30 && sequenceOffset != 0x2A) return false;
  const std::uint16_t sequence = view.Le16(sequenceOffset);
  if (view.Le16(510) != sequence || view.Le16(1022) != sequence) return false;
  const std::uint16_t first = view.Le16(sequenceOffset + 2);
  const std::uint16_t second = view.Le16(sequenceOffset + 4);
  PutLe16(record, 510, first);
  PutLe16(record, 1022, second);
  return true;
}

std::string ReadVolumeLabel(Device& device, std::uint64_t firstSector, std::uint8_t typeByte) {
  switch (typeByte) {
    case 4:
    case 6:
    case 14:
      return Fat16Label(device, firstSector);
    case 11:
    case 12:
      return Fat32Label(device, firstSector);
    case 7:
    case 13:
      return NtfsLabel(device, firstSector);
    case 0x83:
      return ExtLabel(device, firstSector);
    default:
      return "";
  }
}

}  // namespace ferrox
