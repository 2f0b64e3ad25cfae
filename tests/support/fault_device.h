#pragma once

#include <chrono>
#include <cstdint>
#include <map>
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
};

// Wraps a device and breaks its reads as planned: a read that reaches a bad
// sector returns only the bytes before it (the rest stays zero), a capped
// read returns at most maxBytesPerRead bytes.
class FaultInjectingDevice final : public Device {
 public:
  FaultInjectingDevice(std::unique_ptr<Device> inner, FaultPlan plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
    return inner_->WriteAt(offset, buffer, length);
  }
  std::uint64_t Size() const override { return inner_->Size(); }
  std::optional<DriveGeometry> Geometry(int* errorNumber) const override { return inner_->Geometry(errorNumber); }

  std::size_t readCount() const { return readCount_; }

 private:
  std::unique_ptr<Device> inner_;
  FaultPlan plan_;
  std::size_t readCount_ = 0;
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
