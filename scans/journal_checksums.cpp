/*
 * Builds a 256-entry table per polynomial at compile time, then folds input into a running
 * remainder with one lookup per byte. The two functions shift in opposite directions, so neither
 * can use the other's table.
 */
#include "scans/journal_checksums.h"

#include <array>

namespace ferrox {

namespace {

constexpr std::uint32_t kCastagnoliReflected = 0x82F63B78u;
constexpr std::uint32_t kIeeeNormal = 0x04C11DB7u;

constexpr std::array<std::uint32_t, 256> ReflectedTable(std::uint32_t polynomial) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ polynomial : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> NormalTable(std::uint32_t polynomial) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The byte starts in the top bits because this form shifts left; entry 1 ends up as the
    // polynomial itself.
    std::uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value & 0x80000000u) ? (value << 1) ^ polynomial : value << 1;
    table[i] = value;
  }
  return table;
}

constexpr auto kCrc32cTable = ReflectedTable(kCastagnoliReflected);
constexpr auto kCrc32BeTable = NormalTable(kIeeeNormal);

}  // namespace

std::uint32_t Crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // The low byte is shifted out next, so it picks the entry; an empty span returns crc unchanged.
  for (const std::uint8_t byte : bytes) crc = kCrc32cTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t Crc32Be(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) crc = kCrc32BeTable[((crc >> 24) ^ byte) & 0xFF] ^ (crc << 8);
  return crc;
}

}  // namespace ferrox
