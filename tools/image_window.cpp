/*
 * Turns the typed start, count and target start into the byte window of one copy. Checks follow
 * the order of the fields, and the first that fails leaves its text in `refusal` and returns
 * nothing, so later arithmetic can rely on earlier checks. A returned window is at least one byte
 * long.
 */
#include "tools/image_window.h"

#include <algorithm>

#include "storage/checked_math.h"
#include "tools/sector_number.h"

namespace ferrox {

// Dividing first keeps this from overflowing near 2^64, as adding 511 would: 1025 bytes give 2 + 1
// = 3.
std::uint64_t SectorsOf(std::uint64_t bytes) { return bytes / 512 + (bytes % 512 != 0 ? 1 : 0); }

std::optional<ImageWindow> PlanImageWindow(const ImageFields& fields, std::uint64_t sourceBytes,
                                           std::optional<std::uint64_t> targetBytes, std::string& refusal) {
  auto refuse = [&refusal](std::string_view text) -> std::optional<ImageWindow> {
    refusal = std::string(text);
    return std::nullopt;
  };
  if (fields.sourceStart.empty()) return refuse(kSourceStartText);
  const std::uint64_t sourceSectors = SectorsOf(sourceBytes);
  const auto start = ParseSectorNumber(fields.sourceStart);
  if (!start || *start >= sourceSectors) return refuse(kBadSourceStartText);

  std::uint64_t sectors = sourceSectors - *start;
  if (!fields.sectorCount.empty()) {
    const auto count = ParseSectorNumber(fields.sectorCount);
    if (!count || *count == 0) return refuse(kBadSourceCountText);
    sectors = std::min(sectors, *count);
  }
  ImageWindow window;
  window.startSector = *start;
  window.sourceOffset = *start * 512;  // below sourceBytes, so no overflow
  // The last sector of a source of nearly 2^64 bytes ends past 2^64: such a
  // window would wrap to a small wrong size.
  std::uint64_t sectorBytes = 0;
  if (!CheckedMul<std::uint64_t>(sectors, 512, &sectorBytes)) return refuse(kWindowTooLargeText);
  // Cuts a last partial sector to its real bytes: a source of 1000 bytes with start 1 gives
  // min(512, 1000 - 512) = 488.
  window.size = std::min<std::uint64_t>(sectorBytes, sourceBytes - window.sourceOffset);

  if (targetBytes) {
    if (fields.targetStart.empty()) return refuse(kTargetStartText);
    const auto targetStart = ParseSectorNumber(fields.targetStart);
    // Rounded down, unlike the source: a target of 1000 bytes has one whole sector, so only start
    // 0 passes.
    const std::uint64_t targetSectors = *targetBytes / 512;
    if (!targetStart || *targetStart >= targetSectors) return refuse(kBadTargetStartText);
    window.targetOffset = *targetStart * 512;  // below targetBytes
    if (*targetBytes - window.targetOffset < window.size) return refuse(kTargetTooSmallText);
  }
  return window;
}

}  // namespace ferrox
