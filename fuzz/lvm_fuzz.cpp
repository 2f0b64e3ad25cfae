// Fuzzes the LVM2 reader. The first byte chooses what the rest is:
//   even: a metadata text, parsed by the indexed parser and, for texts of
//         moderate size, by the plain reference parse, which must agree;
//   odd:  the first bytes of a source (label sector at 512, metadata area
//         wherever the label points), probed and then read through every
//         logical volume it lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "storage/memory_device.h"
#include "storage/source_lists.h"
#include "tests/volumes/lvm_reference_parser.h"
#include "volumes/lvm/lvm_label.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/lvm/metadata_parser.h"

namespace {

constexpr std::size_t kReferenceLimit = 16 * 1024;  // the plain parse is quadratic

void FuzzText(const std::string& text) {
  ferrox::LvmPhysicalVolume indexed;
  indexed.pvUuid = "PAIRPA00000000000000000000000003";
  ferrox::LvmPhysicalVolume plain = indexed;
  ferrox::ParseVgMetadata(text, indexed, 2048);
  if (text.size() > kReferenceLimit) return;
  ferrox::reference::ParseMetadata(text, plain, 2048);
  if (ferrox::reference::Describe(indexed) != ferrox::reference::Describe(plain)) std::abort();
}

void FuzzSource(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
  // Most inputs should reach the parser.
  static const char kLabel[] = "LABELONE";
  if (bytes->size() >= 520) std::copy(kLabel, kLabel + 8, bytes->begin() + 512);
  ferrox::MemoryDevice device(bytes);
  ferrox::LvmPhysicalVolume record;
  record.devicePath = "fuzz";
  if (ferrox::ProbeLvmLabel(device, record, 0) != ferrox::kLvmLabelFound) return;

  const auto previous = ferrox::SetDeviceOpener(
      [bytes](const std::string&, ferrox::DeviceAccess) { return std::make_unique<ferrox::MemoryDevice>(bytes); });
  ferrox::SourceLists lists;
  lists.physicalVolumes.push_back(std::move(record));
  std::vector<std::uint8_t> buffer(8192);
  for (const auto& volume : lists.physicalVolumes.front().logicalVolumes) {
    ferrox::LogicalVolumeStart(lists, volume);
    ferrox::ReadLogicalVolume(lists, volume, 0, buffer.data(), buffer.size());
    const std::uint64_t end = volume.sizeSectors * 512;
    if (end >= 1000) ferrox::ReadLogicalVolume(lists, volume, end - 1000, buffer.data(), 1000);
    ferrox::ReadLogicalVolume(lists, volume, end, buffer.data(), 1);
    ferrox::FindVolumeByNames(lists, "fuzz", volume.name, true);
  }
  ferrox::SetDeviceOpener(previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    FuzzText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    FuzzSource(data + 1, size - 1);
  }
  return 0;
}
