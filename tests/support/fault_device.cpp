/*
 * Turns a fault plan into short, slow or stalled reads and short writes on top of a real device.
 * Each transfer is first cut to the bytes the plan allows, and just that prefix reaches the inner
 * device, so a fault shows as a smaller return value. The scoped guard swaps the device opener, so
 * code under test meets the faults through its ordinary opens.
 */
#include "tests/support/fault_device.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace ferrox::testing {

std::size_t FaultInjectingDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  ++readCount_;
  // Clears the full requested length before any cut, so bytes past a fault read as zero and not as
  // stale data.
  std::memset(buffer, 0, length);
  if (plan_.delayPerRead.count() > 0) std::this_thread::sleep_for(plan_.delayPerRead);

  if (plan_.hangFor.count() > 0 && length > 0) {
    const auto hang = plan_.hangingSectors.lower_bound(offset / 512);
    if (hang != plan_.hangingSectors.end() && *hang <= (offset + length - 1) / 512) {
      std::this_thread::sleep_for(plan_.hangFor);
    }
  }

  std::size_t allowed = length;
  if (plan_.maxBytesPerRead != 0 && allowed > plan_.maxBytesPerRead) allowed = plan_.maxBytesPerRead;
  if (allowed > 0) {
    const std::uint64_t firstSector = offset / 512;
    const std::uint64_t lastSector = (offset + allowed - 1) / 512;
    const auto bad = plan_.badSectors.lower_bound(firstSector);
    // Tested against the capped length, so a read that stops before the bad sector is unaffected.
    // With offset 1000, length 2000 and sector 4 bad, 2048 - 1000 = 1048 bytes remain.
    if (bad != plan_.badSectors.end() && *bad <= lastSector) {
      const std::uint64_t badStart = *bad * 512;
      allowed = badStart > offset ? static_cast<std::size_t>(badStart - offset) : 0;
    }
  }
  if (allowed == 0) return 0;
  return inner_->ReadAt(offset, buffer, allowed);
}

std::size_t FaultInjectingDevice::WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) {
  std::size_t allowed = length;
  if (plan_.fullAtByte != 0) {
    allowed = offset >= plan_.fullAtByte ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(length, plan_.fullAtByte - offset));
  }
  if (allowed > 0) {
    const auto bad = plan_.badWriteSectors.lower_bound(offset / 512);
    if (bad != plan_.badWriteSectors.end() && *bad <= (offset + allowed - 1) / 512) {
      const std::uint64_t badStart = *bad * 512;
      allowed = badStart > offset ? static_cast<std::size_t>(badStart - offset) : 0;
    }
  }
  if (allowed == 0) return 0;
  return inner_->WriteAt(offset, buffer, allowed);
}

ScopedFaultyPaths::ScopedFaultyPaths(std::map<std::string, FaultPlan> plans) {
  auto shared = std::make_shared<std::map<std::string, FaultPlan>>(std::move(plans));
  // The plans sit behind a shared pointer so that copies of the opener use one map; each wrapped
  // device gets its own copy of its plan.
  previous_ = SetDeviceOpener([shared](const std::string& path, DeviceAccess access) -> std::unique_ptr<Device> {
    auto inner = OpenPosixDevice(path, access);
    if (!inner) return nullptr;
    const auto plan = shared->find(path);
    if (plan == shared->end()) return inner;
    return std::make_unique<FaultInjectingDevice>(std::move(inner), plan->second);
  });
}

ScopedFaultyPaths::~ScopedFaultyPaths() { SetDeviceOpener(std::move(previous_)); }

}  // namespace ferrox::testing
