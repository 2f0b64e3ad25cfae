/*
 * Models media where one bad sector spoils the whole aligned unit around it. Buffered and direct
 * reads share one routine and differ in the unit they pass, the folio or the logical block. The
 * scoped guard wraps a single path through the device opener and puts the former opener back.
 */
#include "tests/support/folio_fault_device.h"

#include <cstring>

namespace ferrox::testing {

std::size_t FolioFaultDevice::ReadBefore(std::uint64_t unit, std::uint64_t offset, void* buffer, std::size_t length) {
  std::memset(buffer, 0, length);
  if (length == 0) return 0;
  std::size_t allowed = length;
  // The first bad sector at or after the start of the unit holding
  // `offset` lies in the first bad unit the range can meet.
  const std::uint64_t unitStart = offset / unit * unit;
  // The search starts at the unit's beginning, not at offset, since a bad sector earlier in the
  // same unit fails this read too.
  const auto bad = plan_.badSectors.lower_bound(unitStart / 512);
  if (bad != plan_.badSectors.end()) {
    // With 16384-byte units, bad sector 40 (byte 20480) rounds down to 16384: a read from 0 stops
    // there, and one from 16896 returns nothing.
    const std::uint64_t badUnit = *bad * 512 / unit * unit;
    if (badUnit < offset + length) allowed = badUnit > offset ? static_cast<std::size_t>(badUnit - offset) : 0;
  }
  if (allowed == 0) return 0;
  return inner_->ReadAt(offset, buffer, allowed);
}

std::size_t FolioFaultDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  return ReadBefore(plan_.folioBytes, offset, buffer, length);
}

std::size_t FolioFaultDevice::ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) {
  // A refused direct read is not counted in directReads_.
  if (plan_.directRefused) return ReadAt(offset, buffer, length);
  ++directReads_;
  return ReadBefore(plan_.logicalBlockBytes, offset, buffer, length);
}

ScopedFolioFaultyPath::ScopedFolioFaultyPath(std::string path, FolioFaultPlan plan) {
  previous_ = SetDeviceOpener([path = std::move(path), plan = std::move(plan)](
                                  const std::string& opened, DeviceAccess access) -> std::unique_ptr<Device> {
    auto inner = OpenPosixDevice(opened, access);
    if (!inner || opened != path) return inner;
    return std::make_unique<FolioFaultDevice>(std::move(inner), plan);
  });
}

ScopedFolioFaultyPath::~ScopedFolioFaultyPath() { SetDeviceOpener(std::move(previous_)); }

}  // namespace ferrox::testing
