#include "tools/ptable_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "storage/checked_math.h"
#include "storage/device.h"
#include "storage/notifier.h"
#include "tools/disk_rewalk.h"
#include "tools/image_target.h"
#include "tools/ptable_file.h"
#include "tools/table_sectors.h"
#include "volumes/image_sources.h"

namespace ferrox {
namespace {

// A backup holds a few table sectors per partition; anything far larger
// is no backup and is not read into memory.
constexpr std::uint64_t kMaxBackupFileBytes = std::uint64_t{64} << 20;

TableToolEnd Fail(std::string_view text, TableToolEnd end = TableToolEnd::kFailed) {
  Notify(text, kTableErrorCaption, MessageButtons::kOk, MessageIcon::kError);
  return end;
}

bool WriteAll(int fd, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::write(fd, bytes + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Writes `records` and `trailer` to a new file beside `path` and renames it
// over `path` once it is complete and on the medium. False (no file left)
// when any step fails.
bool WriteBackupFile(const std::string& path, const std::vector<TableRecord>& records, const std::string& trailer) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  for (const auto& record : records) {
    if (!ok) break;
    ok = WriteAll(fd, record.data(), record.size());
  }
  ok = ok && WriteAll(fd, trailer.data(), trailer.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// One record read from the disk: false when the sector lies inside the
// disk and cannot be read whole.
bool ReadRecord(Device& device, std::uint64_t sector, std::vector<TableRecord>& records,
                std::vector<std::uint64_t>& offsets) {
  std::uint64_t offset = 0;
  const std::uint64_t size = device.Size();
  // A sector at or past the end (the end of a partition that ends with the
  // disk) is no part of the disk and is left out.
  if (!CheckedMul<std::uint64_t>(sector, kTableRecordBytes, &offset) || size < kTableRecordBytes ||
      offset > size - kTableRecordBytes) {
    return true;
  }
  TableRecord record{};
  if (device.ReadAt(offset, record.data(), record.size()) != record.size()) return false;
  records.push_back(record);
  offsets.push_back(offset);
  return true;
}

std::optional<std::vector<std::uint8_t>> ReadBackupFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::vector<std::uint8_t>> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) <= kMaxBackupFileBytes) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (done == data.size()) bytes = std::move(data);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

TableToolEnd BackupPartitionTable(const DiskSource& disk, bool physicalVolume, const std::string& filePath) {
  if (physicalVolume) return Fail(kNoPartitionTableText, TableToolEnd::kRefused);
  // The file never replaces the disk nor lands on it: a table backup is
  // made before anything is tried on a damaged disk.
  const std::string refusal = CheckFileTarget(filePath, {ByteRange{disk.path, 0, 0}});
  if (!refusal.empty()) return Fail(refusal, TableToolEnd::kRefused);
  if (disk.partitions.empty()) return Fail(kBackupFailedText);
  const auto device = OpenDevice(disk.path);
  if (!device) return Fail(kBackupFailedText);

  std::vector<TableRecord> records;
  std::vector<std::uint64_t> offsets;
  std::uint64_t previousEnd = 0;
  for (const auto& partition : disk.partitions) {
    if (!ReadRecord(*device, previousEnd, records, offsets) ||
        !ReadRecord(*device, partition.startSector, records, offsets)) {
      return Fail(kBackupFailedText);
    }
    previousEnd = SaturatingAdd(partition.startSector, partition.sectorCount);
  }
  const TableSectorList tables = FindTableSectors(*device);
  if (tables.readFailed) return Fail(kBackupFailedText);
  for (const std::uint64_t sector : tables.sectors) {
    if (!ReadRecord(*device, sector, records, offsets)) return Fail(kBackupFailedText);
  }
  if (records.empty()) return Fail(kBackupFailedText);
  if (!WriteBackupFile(filePath, records, TableBackupTrailer(offsets, disk.path, disk.displayName()))) {
    return Fail(kOpenFileErrorText);
  }
  return TableToolEnd::kDone;
}

TableToolEnd RestorePartitionTable(SourceLists& lists, DiskSource& disk, bool physicalVolume, const std::string& filePath,
                                   const std::function<bool(const TableBackup&)>& confirm) {
  if (physicalVolume) return Fail(kNoPartitionTableText, TableToolEnd::kRefused);
  if (lists.InUse(disk.path)) return Fail(kSourceInUseText, TableToolEnd::kRefused);
  const auto file = ReadBackupFile(filePath);
  if (!file) return Fail(kOpenFileErrorText);
  std::uint64_t diskBytes = 0;
  {
    const auto reader = OpenDevice(disk.path);
    if (!reader) return Fail(kRestoreFailedText);
    diskBytes = reader->Size();
  }
  const auto backup = ParseTableBackup(*file, diskBytes);
  if (!backup) return Fail(kRestoreFailedText);
  // The display name alone can name another disk (drive numbers follow
  // the order of enumeration): the path must be this disk's too.
  if (backup->displayName != disk.displayName() || backup->path != disk.path) {
    return Fail(kBackupMismatchText, TableToolEnd::kRefused);
  }
  if (!confirm || !confirm(*backup)) return TableToolEnd::kNotConfirmed;

  bool busy = false;
  auto target = OpenDiskTarget(disk.path, busy);
  if (!target) return Fail(busy ? kTargetBusyText : kRestoreFailedText);
  if (target->Size() != diskBytes) return Fail(kRestoreFailedText);
  bool ok = true;
  for (std::size_t i = 0; i < backup->records.size() && ok; ++i) {
    ok = target->WriteAt(backup->offsets[i], backup->records[i].data(), kTableRecordBytes) == kTableRecordBytes;
  }
  ok = target->Flush() && ok;
  // A record written twice (a sector that is two partitions' boundary)
  // holds its last copy.
  std::map<std::uint64_t, std::size_t> lastCopy;
  for (std::size_t i = 0; i < backup->records.size(); ++i) lastCopy[backup->offsets[i]] = i;
  for (auto at = lastCopy.begin(); at != lastCopy.end() && ok; ++at) {
    TableRecord check{};
    ok = target->ReadAt(at->first, check.data(), check.size()) == check.size() && check == backup->records[at->second];
  }
  target.reset();
  RereadKernelPartitions(disk.path);
  RewalkDisk(lists, disk);
  if (!ok) return Fail(kRestoreFailedText);
  return TableToolEnd::kDone;
}

}  // namespace ferrox
