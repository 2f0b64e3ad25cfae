#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "storage/device.h"
#include "storage/posix_io.h"

namespace ferrox {
namespace {

// Direct reads need their buffer aligned to the memory alignment of the
// medium; a page satisfies every medium Linux knows.
constexpr std::size_t kDirectBufferAlign = 4096;

struct AlignedFree {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// How the medium behind `fd` reads without the page cache: its logical
// block size, and whether it refuses such reads outright (a file system
// that reports no direct-read alignment).
struct DirectReadTerms {
  std::uint32_t blockSize = 512;
  bool refused = false;
};

bool SaneBlockSize(std::uint64_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

DirectReadTerms DirectTermsOf(int fd, bool block) {
  DirectReadTerms terms;
  if (block) {
    int size = 0;
    if (::ioctl(fd, BLKSSZGET, &size) == 0 && SaneBlockSize(static_cast<std::uint64_t>(size))) {
      terms.blockSize = static_cast<std::uint32_t>(size);
    }
    return terms;
  }
#ifdef STATX_DIOALIGN
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) != 0) {
    if (info.stx_dio_offset_align == 0) {
      terms.refused = true;
    } else if (SaneBlockSize(info.stx_dio_offset_align)) {
      terms.blockSize = info.stx_dio_offset_align;
    }
  }
#endif
  return terms;
}

class PosixDevice final : public Device {
 public:
  PosixDevice(int fd, bool writable, bool regular, std::uint64_t size)
      : fd_(fd), writable_(writable), regular_(regular), size_(size) {
    const DirectReadTerms terms = DirectTermsOf(fd, !regular);
    blockSize_ = terms.blockSize;
    directRefused_ = terms.refused;
  }
  ~PosixDevice() override {
    ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
  }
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

  // The range is widened to whole logical blocks and read into an aligned
  // buffer of its own, so callers need not align anything. A medium that
  // refuses (EINVAL at open or at the first read: tmpfs before Linux 6.6,
  // some FUSE file systems) is read buffered from then on.
  std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (length == 0) return 0;
    const int fd = DirectDescriptor();
    if (fd < 0) return ReadAt(offset, buffer, length);
    auto* out = static_cast<unsigned char*>(buffer);
    const std::uint64_t unit = blockSize_;
    const std::uint64_t first = offset / unit * unit;
    const std::uint64_t lead = offset - first;
    // No buffer that large could be had: read it as ReadAt does.
    if (length > SIZE_MAX / 2) return ReadAt(offset, buffer, length);
    const std::size_t span = static_cast<std::size_t>((lead + length + unit - 1) / unit * unit);
    const std::size_t allocation = (span + kDirectBufferAlign - 1) / kDirectBufferAlign * kDirectBufferAlign;
    std::unique_ptr<unsigned char, AlignedFree> bounce(
        static_cast<unsigned char*>(std::aligned_alloc(kDirectBufferAlign, allocation)));
    if (!bounce) return ReadAt(offset, buffer, length);

    std::size_t done = 0;
    while (done < span) {
      const ssize_t got = ::pread(fd, bounce.get() + done, span - done, static_cast<off_t>(first + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EINVAL) {
        directRefused_ = true;
        return ReadAt(offset, buffer, length);
      }
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
      // A count short of a block is the end of the file: the next offset
      // would not be aligned.
      if (done % unit != 0) break;
    }
    const std::size_t delivered = done > lead ? std::min<std::size_t>(length, done - lead) : 0;
    if (delivered > 0) std::memcpy(out, bounce.get() + lead, delivered);
    if (delivered < length) std::memset(out + delivered, 0, length - delivered);
    return delivered;
  }

  std::uint32_t LogicalBlockSize() const override { return blockSize_; }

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
  // A second open file of the same inode with O_DIRECT, made on the first
  // direct read: the flag belongs to the open file, so setting it on fd_
  // would send every ordinary read past the cache too. -1 when refused.
  int DirectDescriptor() {
    std::call_once(directOpened_, [this] {
      if (directRefused_) return;
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      int fd;
      do {
        fd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) directRefused_ = true;
      directFd_ = fd;
    });
    return directRefused_ ? -1 : directFd_;
  }

  int fd_;
  int directFd_ = -1;
  std::once_flag directOpened_;
  std::atomic<bool> directRefused_{false};
  std::uint32_t blockSize_ = 512;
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
