#pragma once

#include <cstdint>
#include <vector>

#include "storage/device.h"

namespace ferrox {

// Reads for the probes and the table walk. Positions come from disk, so
// sector-to-byte conversions are checked: a position that does not fit in
// 64 bits reads as zeros, like an unreadable sector.

// Byte offset of `sector` (512-byte sectors) plus `extraBytes`, or false on
// overflow.
bool SectorByteOffset(std::uint64_t sector, std::uint64_t extraBytes, std::uint64_t& offset);

// Exactly `length` bytes at `offset` (a small, fixed-size read); whatever
// cannot be read stays zero.
std::vector<std::uint8_t> ReadFixed(Device& device, std::uint64_t offset, std::size_t length);

// The same for a 512-byte-sector position.
std::vector<std::uint8_t> ReadSectorBytes(Device& device, std::uint64_t sector, std::size_t length);

// A read whose length comes from disk: the buffer is clipped to what the
// source can hold from `offset` on (possibly empty), so a wild count never
// becomes a wild allocation. Missing bytes decode as zero either way.
std::vector<std::uint8_t> ReadClipped(Device& device, std::uint64_t offset, std::uint64_t length);

}  // namespace ferrox
