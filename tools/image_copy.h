#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/device.h"
#include "storage/progress_sink.h"
#include "tools/rescue_map.h"

namespace ferrox {

inline constexpr std::size_t kImageChunkBytes = 1u << 20;
inline constexpr std::uint64_t kImageSectorBytes = 512;
// What an unreadable sector is written as.
inline constexpr std::uint8_t kImageFillByte = 0x20;

// How a copy reads. The waits are those of a drive that answers at all;
// a read still outstanding after its wait counts as failed.
struct ImageCopyOptions {
  std::size_t chunkBytes = kImageChunkBytes;
  std::chrono::milliseconds chunkWait{2000};
  std::chrono::milliseconds sectorWait{1000};
  // First pass: a chunk that fails keeps what arrived and leaves the rest
  // untried; a second pass then retries those areas sector by sector.
  bool fastFirst = false;
  // Where the map is kept up to date while the copy runs (empty: only the
  // caller saves it).
  std::string mapPath;
};

// Receives what the bad-sector list and the sector counter show. Rows come
// in batches, one call per chunk, so an interface is not flooded.
class ImageListener {
 public:
  virtual ~ImageListener() = default;
  // The copy starts over a window of this many sectors.
  virtual void Started(std::uint64_t windowSectors) { (void)windowSectors; }
  // Sector numbers on the map's device, in ascending order.
  virtual void BadSectors(const std::vector<std::uint64_t>& sectors) { (void)sectors; }
  // Sectors of the window handled so far (copied or filled).
  virtual void SectorsHandled(std::uint64_t sectors, std::uint64_t bytesRead) {
    (void)sectors;
    (void)bytesRead;
  }
};

// One copy: the window [sourceStart, sourceStart + size) of `source` to
// `target` from byte `targetStart` on. `mapBase` is where byte 0 of
// `source` lies on the device the map (and the bad-sector numbers)
// describe: 0 when the source is that device itself.
struct ImageCopyJob {
  Device* source = nullptr;
  std::uint64_t sourceStart = 0;
  std::uint64_t size = 0;
  Device* target = nullptr;
  std::uint64_t targetStart = 0;
  std::uint64_t mapBase = 0;
};

enum class ImageEnd { kComplete, kStopped, kWriteFailed };

struct ImageCopyResult {
  ImageEnd end = ImageEnd::kStopped;
  std::uint64_t sectorsHandled = 0;  // copied or filled, this run
  std::uint64_t badSectors = 0;      // listed this run
  std::uint64_t bytesRead = 0;       // read whole, this run
  int writeError = 0;                // the errno of the write or flush that failed (kWriteFailed)
  // True only when every byte of the window is copied or filled.
  bool complete() const { return end == ImageEnd::kComplete; }
};

// Copies the window, skipping what `map` already holds as copied and
// retrying what it holds as unreadable, so one function serves a first run
// and a resumed one. Reads go through a timed reader, chunk by chunk; a
// chunk that fails is read again past the cache (Device::ReadDirect) one
// logical block of the source at a time; each 512-byte sector that still
// fails is written as 512 bytes of 0x20 and listed. Every write is positioned and
// checked, and the target is flushed at the end. The map is updated as the
// copy goes; a stop leaves the rest of the window untried.
ImageCopyResult CopyImage(const ImageCopyJob& job, RescueMap& map, const ImageCopyOptions& options,
                          ImageListener& listener, ProgressSink& sink);

}  // namespace ferrox
