// HFS, HFS+ and HFSX: recognised by the signature of the volume header (or
// master directory block) 1,024 bytes into the volume.
#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"
#include "volumes/probe_reads.h"

namespace ferrox {

int HfsKindAt(std::span<const std::uint8_t> volumeHeader) {
  const ByteReader header(volumeHeader);
  if (header.size() == 0) return 0;
  if (header.Matches(0, "BD")) {
    // A master directory block; an embedded HFS+ volume makes it a wrapper.
    if (header.Le16(124) == 0) return 1;
    return header.Matches(124, "H+") ? 4 : 0;
  }
  if (header.Matches(0, "H+")) return 2;
  if (header.Matches(0, "HX")) return 3;
  return 0;
}

HfsVolumeName ReadHfsVolumeName(Device& device, std::uint64_t firstSector) {
  HfsVolumeName result;
  const auto sector =
      firstSector <= UINT64_MAX - 2 ? ReadSectorBytes(device, firstSector + 2, 512) : std::vector<std::uint8_t>(512);
  const ByteReader header(sector);
  if (header.Matches(0, "BD")) {
    result.kind = header.Matches(124, "H+") ? 4 : 1;
    // The volume name is a Pascal string: a length byte, then the text.
    std::uint8_t length = header.U8(36);
    if (length > 27) length = 27;
    const auto text = header.Slice(37, length);
    result.name.assign(text.begin(), text.end());
  } else if (header.Matches(0, "H+")) {
    result.kind = 2;
    result.name = "only hfs+";
  } else if (header.Matches(0, "HX")) {
    result.kind = 3;
    result.name = "HFSX";
  } else {
    result.kind = 5;
    result.name = "未知";
  }
  return result;
}

}  // namespace ferrox
