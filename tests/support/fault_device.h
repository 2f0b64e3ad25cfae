#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>

#include "storage/device.h"

namespace ferrox::testing {

// What a FaultInjectingDevice breaks.
struct FaultPlan {
  std::set<std::uint64_t> badSectors;             // reads touching these fail from that sector on
  std::size_t maxBytesPerRead = 0;                // 0: unlimited; else reads stop short
  std::chrono::milliseconds delayPerRead{0};      // slow media
  // Reads touching these sectors hang for hangFor before they return (with
  // the data): a drive that stalls past any reasonable wait.
  std::set<std::uint64_t> hangingSectors{};
  std::chrono::milliseconds hangFor{0};
  // Writes touching these sectors stop before them, as a target with bad
  // sectors does; writes past fullAtByte (0: never) stop there, as a full
  // disk does.
  std::set<std::uint64_t> badWriteSectors{};
  std::uint64_t fullAtByte = 0;
  // The geometry the device reports instead of its inner device's.
  std::optional<DriveGeometry> geometry{};
};

// Wraps a device and breaks its reads as planned: a read that reaches a bad
// sector returns only the bytes before it (the rest stays zero), a capped
// read returns at most maxBytesPerRead bytes.
class FaultInjectingDevice final : public Device {
 public:
  FaultInjectingDevice(std::unique_ptr<Device> inner, FaultPlan plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) override;
  std::uint64_t Size() const override { return inner_->Size(); }
  std::optional<DriveGeometry> Geometry(int* errorNumber) const override {
    if (plan_.geometry) {
      if (errorNumber) *errorNumber = 0;
      return plan_.geometry;
    }
    return inner_->Geometry(errorNumber);
  }
  bool Flush() override { return inner_->Flush(); }
  // Direct reads go through ReadAt: the planned faults are already those
  // of single sectors.
  std::uint32_t LogicalBlockSize() const override { return inner_->LogicalBlockSize(); }
  // The plan is only read and the count is atomic.
  bool ConcurrentReads() const override { return inner_->ConcurrentReads(); }

  std::size_t readCount() const { return readCount_.load(); }

 private:
  std::unique_ptr<Device> inner_;
  FaultPlan plan_;
  std::atomic<std::size_t> readCount_{0};
};

// While alive, OpenDevice(path) for a planned path opens the real file
// wrapped in a FaultInjectingDevice; other paths open as usual.
class ScopedFaultyPaths {
 public:
  explicit ScopedFaultyPaths(std::map<std::string, FaultPlan> plans);
  ~ScopedFaultyPaths();
  ScopedFaultyPaths(const ScopedFaultyPaths&) = delete;
  ScopedFaultyPaths& operator=(const ScopedFaultyPaths&) = delete;

 private:
  DeviceOpener previous_;
};

}  // namespace ferrox::testing
