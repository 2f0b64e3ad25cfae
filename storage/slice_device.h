#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "storage/device.h"

namespace ferrox {

// A window [start, start + length) of a parent device, read-only: a
// partition, a region, the byte range one file system occupies. Byte 0 of
// the slice is byte `start` of the parent. The window ends where the parent
// ends when it would reach past it, so Size() is what can really be read,
// and a read past the end delivers nothing beyond it.
class SliceDevice final : public Device {
 public:
  // The length that runs the window to the end of the parent.
  static constexpr std::uint64_t kToEnd = UINT64_MAX;

  // Shares ownership of the parent: the slice keeps it open.
  SliceDevice(std::shared_ptr<Device> parent, std::uint64_t start, std::uint64_t length);
  // Borrows the parent, which must outlive the slice.
  SliceDevice(Device& parent, std::uint64_t start, std::uint64_t length);

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::uint32_t LogicalBlockSize() const override { return parent_.LogicalBlockSize(); }
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return length_; }
  bool ConcurrentReads() const override { return parent_.ConcurrentReads(); }
  std::optional<FileRange> PlainFileRange(std::uint64_t offset, std::uint64_t length) const override;

  std::uint64_t start() const { return start_; }

 private:
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t length, bool direct);

  std::shared_ptr<Device> owned_;
  Device& parent_;
  std::uint64_t start_;
  std::uint64_t length_;
};

}  // namespace ferrox
