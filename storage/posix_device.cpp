#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "storage/device.h"
#include "storage/posix_io.h"

namespace ferrox {
namespace {

class PosixDevice final : public Device {
 public:
  PosixDevice(int fd, bool writable, bool regular, std::uint64_t size)
      : fd_(fd), writable_(writable), regular_(regular), size_(size) {}
  ~PosixDevice() override { ::close(fd_); }
  PosixDevice(const PosixDevice&) = delete;
  PosixDevice& operator=(const PosixDevice&) = delete;

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    auto* out = static_cast<unsigned char*>(buffer);
    const std::size_t done = ReadFullyAt(fd_, offset, buffer, length);
    // Unread bytes are zero. Only the tail past the count is cleared: a
    // full read overwrites everything, and clearing the whole buffer
    // first costs a pass over memory on every bulk copy.
    if (done < length) std::memset(out + done, 0, length - done);
    return done;
  }

  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
    if (!writable_) return 0;
    return WriteFullyAt(fd_, offset, buffer, length);
  }

  std::uint64_t Size() const override { return size_; }
  // pread keeps no file offset: reads on several threads do not meet.
  bool ConcurrentReads() const override { return true; }

  std::optional<DriveGeometry> Geometry(int* errorNumber) const override {
    if (errorNumber) *errorNumber = 0;
    hd_geometry geo{};
    if (::ioctl(fd_, HDIO_GETGEO, &geo) != 0) {
      if (errorNumber) *errorNumber = errno;
      return std::nullopt;
    }
    DriveGeometry result;
    result.tracksPerCylinder = geo.heads;
    result.sectorsPerTrack = geo.sectors;
    // The kernel's cylinder field is 16 bits wide and wraps on any disk
    // above ~8 GB; derive the count from the size as drives report it.
    const std::uint64_t perCylinder = static_cast<std::uint64_t>(geo.heads) * geo.sectors * 512;
    result.cylinders = perCylinder ? size_ / perCylinder : geo.cylinders;
    return result;
  }

  bool Flush() override { return !writable_ || ::fsync(fd_) == 0 || errno == EINVAL; }

  // Reads go through pread, so the descriptor serves any number of threads.
  std::optional<FileRange> PlainFileRange(std::uint64_t offset, std::uint64_t length) const override {
    if (!regular_ || offset > size_ || length > size_ - offset) return std::nullopt;
    return FileRange{fd_, offset};
  }

 private:
  int fd_;
  bool writable_;
  bool regular_;
  std::uint64_t size_;
};

std::mutex openerMutex;
DeviceOpener& CurrentOpener() {
  static DeviceOpener opener;
  return opener;
}

}  // namespace

std::unique_ptr<Device> OpenPosixDevice(const std::string& path, DeviceAccess access) {
  const bool writable = access == DeviceAccess::kReadWrite;
  int fd;
  do {
    fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;

  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (S_ISBLK(info.st_mode)) {
    std::uint64_t blockSize = 0;
    size = ::ioctl(fd, BLKGETSIZE64, &blockSize) == 0 ? blockSize : 0;
  }
  return std::make_unique<PosixDevice>(fd, writable, S_ISREG(info.st_mode), size);
}

std::unique_ptr<Device> OpenDevice(const std::string& path, DeviceAccess access) {
  DeviceOpener opener;
  {
    std::lock_guard lock(openerMutex);
    opener = CurrentOpener();
  }
  return opener ? opener(path, access) : OpenPosixDevice(path, access);
}

DeviceOpener SetDeviceOpener(DeviceOpener opener) {
  std::lock_guard lock(openerMutex);
  return std::exchange(CurrentOpener(), std::move(opener));
}

}  // namespace ferrox
