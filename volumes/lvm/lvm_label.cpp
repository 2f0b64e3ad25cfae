#include "volumes/lvm/lvm_label.h"

#include <algorithm>
#include <array>
#include <limits>

#include "storage/byte_reader.h"
#include "storage/checked_math.h"
#include "volumes/lvm/metadata_parser.h"
#include "volumes/lvm/metadata_text.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kNoPosition = std::numeric_limits<std::uint64_t>::max();

// `base` + `offset`, or kNoPosition when the sum does not fit.
std::uint64_t Position(std::uint64_t base, std::uint64_t offset) { return SaturatingAdd(base, offset); }

std::array<std::uint8_t, kSectorBytes> ReadSector(Device& device, std::uint64_t position) {
  std::array<std::uint8_t, kSectorBytes> sector{};
  if (position != kNoPosition) device.ReadAt(position, sector.data(), sector.size());
  return sector;
}

int ProbeLabel(Device& device, LvmPhysicalVolume& record, std::uint64_t startSector, std::uint64_t* textBudget) {
  if (startSector > kNoPosition / kSectorBytes - 2) return kLvmNoLabel;
  const std::uint64_t areaBase = startSector * kSectorBytes;
  // Only sector 1 can hold the label: the physical-volume header follows at
  // byte 32 and, for a volume with one data area, the first metadata-area
  // descriptor at byte 104.
  const auto labelSector = ReadSector(device, areaBase + kSectorBytes);
  const ByteReader label(labelSector.data(), labelSector.size());
  if (!label.Matches(0, "LABELONE")) return kLvmNoLabel;
  record.pvUuid = label.CString(32, 32);
  const std::uint64_t metadataAreaOffset = label.Le64(104);
  const std::uint64_t metadataAreaSize = label.Le64(112);

  const std::uint64_t metadataArea = Position(areaBase, metadataAreaOffset);
  const auto headerSector = ReadSector(device, metadataArea);
  const ByteReader header(headerSector.data(), headerSector.size());
  const std::uint64_t textOffset = header.Le64(40);
  std::uint64_t textSize = header.Le32(48);
  if (textBudget) textSize = std::min(textSize, *textBudget);

  std::string text;
  if (metadataArea != kNoPosition &&
      !ReadAreaMetadataText(device, metadataArea, metadataAreaSize, textOffset, textSize, text)) {
    return kLvmAllocationFailed;
  }
  if (textBudget) {
    // The read rounds up to whole sectors.
    if (text.size() > *textBudget) text.resize(static_cast<std::size_t>(*textBudget));
    *textBudget -= text.size();
  }
  ParseVgMetadata(text, record, startSector);
  return kLvmLabelFound;
}

}  // namespace

int ProbeLvmLabel(Device& device, LvmPhysicalVolume& record, std::uint64_t startSector) {
  return ProbeLabel(device, record, startSector, nullptr);
}

int ProbeLvmLabel(Device& device, LvmPhysicalVolume& record, std::uint64_t startSector, std::uint64_t& textBudget) {
  return ProbeLabel(device, record, startSector, &textBudget);
}

}  // namespace ferrox
