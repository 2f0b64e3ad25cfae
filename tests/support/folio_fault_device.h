#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "storage/device.h"

namespace ferrox::testing {

// A medium with bad sectors behind a page cache that reads in folios.
struct FolioFaultPlan {
  std::set<std::uint64_t> badSectors;
  // An ordinary read fails from the first folio of this size (aligned to
  // it) that holds a bad sector, as a buffered read of a large folio does.
  std::uint64_t folioBytes = 16384;
  // A direct read fails from the first logical block that holds one.
  std::uint32_t logicalBlockBytes = 512;
  // Direct reads refused, as on tmpfs or some FUSE file systems: they are
  // ordinary reads of the same range.
  bool directRefused = false;
};

// Wraps a device and fails its reads as planned: ReadAt stops before the
// folio of the first bad sector its range meets, ReadDirect before that
// sector's logical block. What is not read stays zero.
class FolioFaultDevice final : public Device {
 public:
  FolioFaultDevice(std::unique_ptr<Device> inner, FolioFaultPlan plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::uint32_t LogicalBlockSize() const override { return plan_.logicalBlockBytes; }
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return inner_->Size(); }
  bool ConcurrentReads() const override { return inner_->ConcurrentReads(); }

  std::size_t directReads() const { return directReads_.load(); }

 private:
  // Reads up to the first `unit`-aligned stretch that holds a bad sector.
  std::size_t ReadBefore(std::uint64_t unit, std::uint64_t offset, void* buffer, std::size_t length);

  std::unique_ptr<Device> inner_;
  FolioFaultPlan plan_;
  std::atomic<std::size_t> directReads_{0};
};

// While alive, OpenDevice(path) opens the real file at `path` wrapped in a
// FolioFaultDevice; other paths open as usual.
class ScopedFolioFaultyPath {
 public:
  ScopedFolioFaultyPath(std::string path, FolioFaultPlan plan);
  ~ScopedFolioFaultyPath();
  ScopedFolioFaultyPath(const ScopedFolioFaultyPath&) = delete;
  ScopedFolioFaultyPath& operator=(const ScopedFolioFaultyPath&) = delete;

 private:
  DeviceOpener previous_;
};

}  // namespace ferrox::testing
