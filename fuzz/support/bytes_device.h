#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/device.h"

namespace ferrox::fuzz {

// A read-only source over bytes it does not own (a fuzz input, the
// process's one small image), so serving an input costs no copy of it.
// The bytes must outlive the device.
class BytesDevice final : public Device {
 public:
  explicit BytesDevice(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return bytes_.size(); }
  // Nobody writes the bytes while a target reads them.
  bool ConcurrentReads() const override { return true; }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace ferrox::fuzz
