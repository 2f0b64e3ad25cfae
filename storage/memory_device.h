#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/device.h"

namespace ferrox {

// A source held in memory: fuzz targets serve arbitrary bytes through it,
// tests build small layouts in it. Shares its bytes so that a test can keep
// looking at what a writer put there after the device is gone.
class MemoryDevice final : public Device {
 public:
  explicit MemoryDevice(std::shared_ptr<std::vector<std::uint8_t>> bytes, bool writable = false)
      : bytes_(std::move(bytes)), writable_(writable) {}
  explicit MemoryDevice(std::vector<std::uint8_t> bytes, bool writable = false)
      : MemoryDevice(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes)), writable) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) override;
  std::uint64_t Size() const override { return bytes_->size(); }
  // Reads only copy out of the bytes (nobody writes while they are read).
  bool ConcurrentReads() const override { return true; }

  const std::shared_ptr<std::vector<std::uint8_t>>& bytes() const { return bytes_; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  bool writable_;
};

}  // namespace ferrox
