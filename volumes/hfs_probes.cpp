// HFS, HFS+ and HFSX: recognised by the signature of the volume header (or
// master directory block) 1,024 bytes into the volume.
#include "storage/byte_reader.h"
#include "storage/checked_math.h"
#include "volumes/fs_probes.h"
#include "volumes/hfs_kinds.h"
#include "volumes/probe_reads.h"

namespace ferrox {

const HfsKindTexts& HfsTextsOf(int kind) {
  static const HfsKindTexts kTexts[] = {
      {"HFS", "only hfs", "Apple_HFS", ""},
      {"HFS+", "only hfs+", "Apple_HFS+", "only hfs+"},
      {"HFSX", "hfsX", "Apple_HFSX", "HFSX"},
      {"HFS+ in HFS", "HFS+ in HFS", "Apple_HFS+", ""},
      {"MAC", "未知", "Apple_HFS", "未知"},
  };
  if (kind < kHfsClassic || kind > kHfsWrapped) kind = kHfsUnknown;
  return kTexts[kind - 1];
}

int HfsKindAt(std::span<const std::uint8_t> volumeHeader) {
  const ByteReader header(volumeHeader);
  if (header.size() == 0) return 0;
  if (header.Matches(0, "BD")) {
    // A master directory block; an embedded HFS+ volume makes it a wrapper.
    if (header.Le16(124) == 0) return kHfsClassic;
    return header.Matches(124, "H+") ? kHfsWrapped : 0;
  }
  if (header.Matches(0, "H+")) return kHfsPlus;
  if (header.Matches(0, "HX")) return kHfsX;
  return 0;
}

HfsVolumeName ReadHfsVolumeName(Device& device, std::uint64_t firstSector) {
  HfsVolumeName result;
  // Past the last sector a 64-bit offset can name, the read gives zeros.
  const auto sector = ReadSectorBytes(device, SaturatingAdd(firstSector, std::uint64_t{2}), 512);
  const ByteReader header(sector);
  if (header.Matches(0, "BD")) {
    result.kind = header.Matches(124, "H+") ? kHfsWrapped : kHfsClassic;
    // The volume name is a Pascal string: a length byte, then the text.
    std::uint8_t length = header.U8(36);
    if (length > 27) length = 27;
    const auto text = header.Slice(37, length);
    result.name.assign(text.begin(), text.end());
  } else {
    result.kind = header.Matches(0, "H+") ? kHfsPlus : header.Matches(0, "HX") ? kHfsX : kHfsUnknown;
    result.name = HfsTextsOf(result.kind).headerName;
  }
  return result;
}

}  // namespace ferrox
