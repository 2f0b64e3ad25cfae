#pragma once

#include <cstdint>
#include <span>

namespace ferrox {

// The two checksums a JBD2 journal uses, both as the journal code applies
// them: the running value is passed in and returned without any final
// inversion, so a checksum over several pieces is a chain of calls.

// CRC32C (Castagnoli, reflected): the v2/v3 superblock, descriptor, commit
// and tag checksums, seeded with the CRC32C of the journal's UUID.
std::uint32_t Crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// CRC32 over the IEEE polynomial, most significant bit first: the v1
// commit checksum (COMPAT_CHECKSUM) over a transaction's descriptor blocks
// and logged blocks in log order, started from 0xFFFFFFFF.
std::uint32_t Crc32Be(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace ferrox
