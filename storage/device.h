#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ferrox {

// Cylinders / heads / sectors as the drive reports them.
struct DriveGeometry {
  std::uint64_t cylinders = 0;
  std::uint32_t tracksPerCylinder = 0;
  std::uint32_t sectorsPerTrack = 0;
};

enum class DeviceAccess { kReadOnly, kReadWrite };

// One open sector source: a block device, an image file, or (in tests) a
// buffer or a fault-injecting wrapper. Every reader of a source goes through
// this interface, which is what lets tests break reads on purpose.
class Device {
 public:
  virtual ~Device() = default;

  // Reads up to `length` bytes at `offset`. The buffer is zero-filled first,
  // so whatever is not read reads as zeros. Returns the number of bytes read.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;

  // Reads like ReadAt, but past any cache of the operating system, so that
  // a failure is the medium's own logical blocks and not the cached page
  // or folio around them (a buffered read of one bad 4 KiB block can fail
  // 16 KiB). Ranges are best whole logical blocks (LogicalBlockSize); the
  // device aligns what is not. Where the medium refuses such reads, they
  // are ordinary reads of the same range. The default is ReadAt.
  virtual std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) {
    return ReadAt(offset, buffer, length);
  }

  // The smallest unit the medium reads on its own: 512 or 4096 bytes on a
  // drive, what the file system allows for direct reads of an image file.
  virtual std::uint32_t LogicalBlockSize() const { return 512; }

  // Writes `length` bytes at `offset`; returns the number of bytes written.
  // A device opened read-only writes nothing and returns 0.
  virtual std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) = 0;

  // Size of the source in bytes.
  virtual std::uint64_t Size() const = 0;

  // The drive's geometry, or nothing when the source has none (image files).
  // On failure `errorNumber` receives the errno of the query when not null.
  virtual std::optional<DriveGeometry> Geometry(int* errorNumber = nullptr) const {
    if (errorNumber) *errorNumber = 0;
    return std::nullopt;
  }

  // Pushes written data to the medium.
  virtual bool Flush() { return true; }

  // True when ReadAt may be called from several threads at once (a
  // positioned read with no shared offset or cache behind it). Readers
  // that spread their reads over threads read serially otherwise.
  virtual bool ConcurrentReads() const { return false; }

  // Where bytes [offset, offset + length) of the device lie unchanged in an
  // open regular file (an image): its descriptor and the offset there, for
  // copies the kernel can make without the bytes passing through memory.
  // Nothing when they do not (a drive, a mapped or a test device), and for
  // a range that reaches past the device's end.
  struct FileRange {
    int fd = -1;
    std::uint64_t offset = 0;
  };
  virtual std::optional<FileRange> PlainFileRange(std::uint64_t /*offset*/, std::uint64_t /*length*/) const {
    return std::nullopt;
  }
};

// Which of a device's reads a reader that maps onto other devices uses:
// ReadAt, or ReadDirect past the cache.
enum class ReadPath { kCached, kDirect };

// The read convention of every reader: see Device::ReadAt.
inline std::size_t ReadAt(Device& device, std::uint64_t offset, void* buffer, std::size_t length) {
  return device.ReadAt(offset, buffer, length);
}

// Opens the file or block device at `path` the way the operating system
// does: read-only unless asked, only if it exists, shared with other
// openers. Returns null when it cannot be opened.
std::unique_ptr<Device> OpenPosixDevice(const std::string& path, DeviceAccess access);

// Opens a source by path through the current opener (the POSIX one unless a
// test installed another). The engine opens by path only where an operation
// starts (a drive or image to walk, the source of a volume, the physical
// volumes of a logical volume, through a DeviceSet) and reads through the
// device from then on.
std::unique_ptr<Device> OpenDevice(const std::string& path, DeviceAccess access = DeviceAccess::kReadOnly);

using DeviceOpener = std::function<std::unique_ptr<Device>(const std::string& path, DeviceAccess access)>;

// Replaces the opener used by OpenDevice; an empty function restores the
// POSIX opener. Returns the opener that was in place.
DeviceOpener SetDeviceOpener(DeviceOpener opener);

}  // namespace ferrox
