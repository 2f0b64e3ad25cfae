#include "tools/image_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "storage/posix_io.h"

namespace ferrox {

std::string WriteFailedMessage(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EROFS) {
    return std::string(kTargetFullText) + "（" + std::strerror(error) + "）";
  }
  return std::string(kWriteFailedText);
}
namespace {

// The root of the block-device attributes; the place every kernel has.
constexpr const char* kSysDevBlock = "/sys/dev/block/";

// Storage a range finally lands on: a whole block device (by number) or a
// regular file (by device and inode), with the range's offset on it.
struct Backing {
  bool file = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t offset = 0;
  bool exact = true;  // false once a mapping (loop offset, dm table) hides the offset
  bool operator<(const Backing& other) const {
    return std::tie(file, device, inode) < std::tie(other.file, other.device, other.inode);
  }
};

std::string SysPath(dev_t device) {
  return std::string(kSysDevBlock) + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::optional<std::string> ReadLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<dev_t> DeviceNumberOf(const std::filesystem::path& sysDir) {
  const auto text = ReadLine(sysDir / "dev");
  if (!text) return std::nullopt;
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  try {
    return makedev(std::stoul(text->substr(0, colon)), std::stoul(text->substr(colon + 1)));
  } catch (...) {
    return std::nullopt;
  }
}

void BackingsOfFile(const struct stat& info, std::uint64_t offset, bool exact, std::set<Backing>& out);

// Every whole disk or file under the block device `device`: a partition
// goes to its disk (its start added), a loop device to its backing file, a
// device-mapper or md device to its members.
void BackingsOfBlock(dev_t device, std::uint64_t offset, bool exact, std::set<Backing>& out, int depth = 0) {
  if (depth > 8) return;
  std::error_code error;
  const std::filesystem::path sys = std::filesystem::canonical(SysPath(device), error);
  if (error) {
    out.insert(Backing{false, device, 0, offset, exact});
    return;
  }
  if (std::filesystem::exists(sys / "partition")) {
    const auto start = ReadLine(sys / "start");
    const auto parent = DeviceNumberOf(sys.parent_path());
    if (start && parent) {
      std::uint64_t sectors = 0;
      try {
        sectors = std::stoull(*start);
      } catch (...) {
        exact = false;
      }
      BackingsOfBlock(*parent, offset + sectors * 512, exact, out, depth + 1);
      return;
    }
  }
  if (const auto backing = ReadLine(sys / "loop" / "backing_file")) {
    struct stat info {};
    if (::stat(backing->c_str(), &info) == 0) {
      const auto loopOffset = ReadLine(sys / "loop" / "offset");
      std::uint64_t extra = 0;
      try {
        extra = loopOffset ? std::stoull(*loopOffset) : 0;
      } catch (...) {
        exact = false;
      }
      BackingsOfFile(info, offset + extra, exact, out);
    }
  }
  bool haveSlaves = false;
  for (const auto& slave : std::filesystem::directory_iterator(sys / "slaves", error)) {
    if (const auto number = DeviceNumberOf(slave.path())) {
      haveSlaves = true;
      BackingsOfBlock(*number, 0, false, out, depth + 1);
    }
  }
  if (!haveSlaves) out.insert(Backing{false, device, 0, offset, exact});
}

void BackingsOfFile(const struct stat& info, std::uint64_t offset, bool exact, std::set<Backing>& out) {
  out.insert(Backing{true, info.st_dev, info.st_ino, offset, exact});
}

std::set<Backing> BackingsOfPath(const std::string& path, std::uint64_t offset) {
  std::set<Backing> result;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return result;
  if (S_ISBLK(info.st_mode)) BackingsOfBlock(info.st_rdev, offset, true, result);
  else BackingsOfFile(info, offset, true, result);
  return result;
}

bool Overlap(std::uint64_t a, std::uint64_t aSize, std::uint64_t b, std::uint64_t bSize) {
  // A zero size stands for "the whole thing" on either side.
  if (aSize == 0 || bSize == 0) return true;
  return a < b + bSize && b < a + aSize;
}

}  // namespace

std::string CheckDiskTarget(const ByteRange& target, const std::vector<ByteRange>& sources) {
  const auto targetBackings = BackingsOfPath(target.path, target.offset);
  for (const auto& source : sources) {
    for (const auto& from : BackingsOfPath(source.path, source.offset)) {
      const auto same = targetBackings.find(from);
      if (same == targetBackings.end()) continue;
      if (!same->exact || !from.exact) return std::string(kTargetIsSourceText);
      if (Overlap(same->offset, target.size, from.offset, source.size)) return std::string(kTargetIsSourceText);
    }
  }
  return {};
}

std::string CheckFileTarget(const std::string& path, const std::vector<ByteRange>& sources) {
  std::error_code error;
  std::filesystem::path where = std::filesystem::absolute(path, error);
  struct stat info {};
  if (::stat(where.c_str(), &info) == 0) {
    // An existing file that is a source (or a device) is never overwritten.
    for (const auto& source : sources) {
      struct stat sourceInfo {};
      if (::stat(source.path.c_str(), &sourceInfo) == 0 && sourceInfo.st_dev == info.st_dev &&
          sourceInfo.st_ino == info.st_ino) {
        return std::string(kTargetIsSourceText);
      }
    }
    if (S_ISBLK(info.st_mode)) return std::string(kTargetIsSourceText);
  }
  if (::stat(where.parent_path().c_str(), &info) != 0) return {};
  // The file system the file would land on, down to its disks and files.
  std::set<Backing> underneath;
  if (major(info.st_dev) != 0) BackingsOfBlock(info.st_dev, 0, false, underneath);
  for (const auto& source : sources) {
    for (const auto& from : BackingsOfPath(source.path, source.offset)) {
      if (from.file) continue;  // an image file's own file system is not its bytes
      if (underneath.count(from)) return std::string(kTargetOnSourceText);
    }
  }
  return {};
}

namespace {

class TargetDevice final : public Device {
 public:
  TargetDevice(int fd, std::uint64_t size, bool grows) : fd_(fd), size_(size), grows_(grows) {}
  ~TargetDevice() override { ::close(fd_); }
  TargetDevice(const TargetDevice&) = delete;
  TargetDevice& operator=(const TargetDevice&) = delete;

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    auto* out = static_cast<unsigned char*>(buffer);
    const std::size_t done = ReadFullyAt(fd_, offset, buffer, length);
    if (done < length) std::fill(out + done, out + length, 0);
    return done;
  }

  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
    const std::size_t done = WriteFullyAt(fd_, offset, buffer, length);
    if (grows_ && offset + done > size_) size_ = offset + done;
    StartWriteback(offset, done);
    return done;
  }

  std::uint64_t Size() const override { return size_; }
  bool Flush() override { return ::fsync(fd_) == 0 || errno == EINVAL; }

 private:
  // Hands written data to the medium while the copy goes on, in steps of
  // kWritebackStep, so the flush at the end has little left to wait for
  // and dirty pages do not pile up in memory.
  void StartWriteback(std::uint64_t offset, std::size_t length) {
    if (length == 0) return;
    if (pendingBytes_ == 0) pendingStart_ = offset;
    if (offset != pendingStart_ + pendingBytes_) {
      pendingStart_ = offset;
      pendingBytes_ = 0;
    }
    pendingBytes_ += length;
    if (pendingBytes_ < kWritebackStep) return;
    ::sync_file_range(fd_, static_cast<off64_t>(pendingStart_), static_cast<off64_t>(pendingBytes_),
                      SYNC_FILE_RANGE_WRITE);
    pendingBytes_ = 0;
  }

  static constexpr std::uint64_t kWritebackStep = 8u << 20;
  std::uint64_t pendingStart_ = 0;
  std::uint64_t pendingBytes_ = 0;
  int fd_;
  std::uint64_t size_;
  bool grows_;
};

}  // namespace

std::unique_ptr<Device> OpenDiskTarget(const std::string& path, bool& busy) {
  busy = false;
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0 || !(S_ISBLK(before.st_mode) || S_ISREG(before.st_mode))) return nullptr;
  const int flags = O_RDWR | O_CLOEXEC | (S_ISBLK(before.st_mode) ? O_EXCL : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    busy = errno == EBUSY;
    return nullptr;
  }
  struct stat info {};
  // The path may have been swapped for something else since the stat.
  if (::fstat(fd, &info) != 0 || info.st_mode != before.st_mode || info.st_rdev != before.st_rdev ||
      info.st_ino != before.st_ino) {
    ::close(fd);
    return nullptr;
  }
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (S_ISBLK(info.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  return std::make_unique<TargetDevice>(fd, size, false);
}

std::unique_ptr<Device> OpenFileTarget(const std::string& path, bool keep) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (keep ? 0 : O_TRUNC), 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TargetDevice>(fd, static_cast<std::uint64_t>(info.st_size), true);
}

}  // namespace ferrox
