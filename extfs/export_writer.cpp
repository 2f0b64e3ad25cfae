#include "extfs/export_writer.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "extfs/export_names.h"
#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "extfs/inode_data.h"
#include "extfs/inode_metadata.h"
#include "extfs/read_failures.h"
#include "extfs/symlink_target.h"
#include "extfs/tree_walk.h"
#include "storage/checked_math.h"
#include "storage/notifier.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

// Extent data moves in runs of up to 100 blocks; very large blocks in
// fewer, so that one run stays a modest buffer.
constexpr std::uint32_t kRunBlocks = 100;
constexpr std::uint64_t kMaxRunBytes = 16ull << 20;

bool IsFileKind(std::uint16_t kind) { return kind == kKindFile || kind == kKindDeletedFile; }

// Runs the kernel copies go up to this long.
constexpr std::uint64_t kMaxKernelRunBytes = 64ull << 20;
// Runs from this long on get their blocks before they are copied.
constexpr std::uint64_t kPreallocateBytes = 1ull << 20;

// The kernel copies through a pipe a few pages at a time, and each piece
// gets page-cache pages of the output no larger than the alignment of its
// place in the file allows. A run starting off such a boundary (most
// extents do) would fill the output with single pages, which made a large
// copy about a quarter slower than with larger ones; so a copy's first call
// ends on this boundary, and the pieces after it start on one.
constexpr std::uint64_t kCopyAlignBytes = 2ull << 20;
constexpr std::uint64_t kMaxCopyCallBytes = 1ull << 30;  // a multiple of it

// Copies `bytes` from offset `from` of `in` to offset `to` of `out` inside
// the kernel: 0 when all were copied, the errno of a failed copy, or -1
// when the source ended first.
int KernelCopy(int in, std::uint64_t from, int out, std::uint64_t to, std::uint64_t bytes) {
  auto inAt = static_cast<loff_t>(from);
  auto outAt = static_cast<loff_t>(to);
  while (bytes > 0) {
    const std::uint64_t toBoundary = kCopyAlignBytes - static_cast<std::uint64_t>(outAt) % kCopyAlignBytes;
    const std::uint64_t limit = toBoundary == kCopyAlignBytes ? kMaxCopyCallBytes : toBoundary;
    const std::size_t chunk = static_cast<std::size_t>(std::min(bytes, limit));
    const ssize_t copied = ::copy_file_range(in, &inAt, out, &outAt, chunk, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return errno;
    if (copied == 0) return -1;
    bytes -= static_cast<std::uint64_t>(copied);
  }
  return 0;
}

}  // namespace

bool IsOutputFullError(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS; }

void Exporter::NoteWriteError(int error) {
  if (!IsOutputFullError(error)) return;
  int none = 0;
  outputFull_->compare_exchange_strong(none, error);
}

// One output file being written: its descriptor, where it lies below the
// chosen folder, and what went wrong so far.
class Exporter::OutputFile {
 public:
  UniqueFd fd;
  std::string relativePath;
  std::uint64_t size = 0;
  bool readFailed = false;
  std::uint64_t unreadableBlocks = 0;  // blocks of it left as zeros
  bool mapIncomplete = false;          // part of its block map could not be read
  bool writeFailed = false;
  bool stopped = false;
  int error = 0;
  std::uint32_t inodeNumber = 0;  // whose metadata it gets; 0 for none
  // One past the last byte written. The file is new (created exclusively,
  // empty), so this is its length until it is given its size.
  std::uint64_t end = 0;

  // Writes `length` bytes at `offset`; false (and writeFailed) on error.
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::uint64_t length) {
    while (length > 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
      const ssize_t written = ::pwrite(fd.get(), data, chunk, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error = written < 0 ? errno : ENOSPC;
        writeFailed = true;
        return false;
      }
      data += written;
      offset += static_cast<std::uint64_t>(written);
      end = std::max(end, offset);
      length -= static_cast<std::uint64_t>(written);
    }
    return true;
  }
};

Exporter::Exporter(ExtVolume& volume, ExportListener* listener) : volume_(volume), listener_(listener) {
  // An export is an operation of its own: its count of unreadable blocks
  // starts here.
  volume_.fileSystem().unreadableBlocks = 0;
}

void Exporter::CountUnreadable(OutputFile& out, std::uint64_t blocks) {
  out.readFailed = true;
  out.unreadableBlocks += blocks;
  AddVolumeUnreadable(blocks);
  totals_.unreadableBlocks += blocks;
}

bool Exporter::NotifyReadFailures() const {
  if (totals_.unreadableBlocks == 0 && totals_.incomplete == 0) return false;
  Notify(ExportReadFailureText(totals_.unreadableBlocks, totals_.incomplete), kReadFailureCaption);
  return true;
}

bool Exporter::StopRequested() const { return OutputFullError() != 0 || volume_.operation().StopRequested(); }

std::uint32_t Exporter::RunBlocks() const {
  const std::uint64_t bs = std::max<std::uint32_t>(volume_.fileSystem().blockSize(), 1);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kMaxRunBytes / bs, 1, kRunBlocks));
}

bool Exporter::EnsureBuffer(std::size_t bytes) {
  if (buffer_.size() >= bytes) return true;
  try {
    buffer_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    buffer_.clear();
    NotifyMemoryError();
    return false;
  }
  return true;
}

void Exporter::Failed(const std::string& relativePath, std::string_view reason) {
  totals_.failed += 1;
  if (listener_) listener_->WriteFailed(relativePath, reason);
}

std::optional<Exporter::OutputFile> Exporter::OpenOutput(std::string_view name, const ExportFolder& folder,
                                                         std::uint64_t size) {
  // A full output takes nothing more, not even an empty file.
  if (OutputFullError() != 0) return std::nullopt;
  std::string used;
  UniqueFd fd = folder.CreateFile(name, &used);
  if (!fd.valid()) {
    const int error = errno;
    NoteWriteError(error);
    Failed(folder.RelativePathOf(OutputName(name)), error == EEXIST ? "every name is taken" : std::strerror(error));
    return std::nullopt;
  }
  OutputFile out;
  out.fd = std::move(fd);
  out.relativePath = folder.RelativePathOf(used);
  out.size = size;
  out.inodeNumber = currentInode_;
  return out;
}

std::uint32_t Exporter::MetadataInodeOf(const FileNode& node) const {
  if (&node == customNode_) return 0;
  if (node.origin != kOriginFileSystem && node.origin != kOriginDeletedInode) return 0;
  return node.inodeNumber;
}

void Exporter::RestoreMetadata(int fd, std::uint32_t inodeNumber) {
  if (inodeNumber == 0 || !options_.restoreTimes) return;
  if (!inodeWindow_) inodeWindow_ = std::make_unique<InodeTableWindow>(volume_);
  const auto record = inodeWindow_->Record(inodeNumber);
  const auto meta = record ? DecodeInodeMetadata(*record) : std::nullopt;
  if (!meta) return;
  // The owner first: giving a file away clears its set-id bits.
  const bool asOwner = options_.restoreOwner && ::geteuid() == 0;
  if (asOwner && ::fchown(fd, meta->uid, meta->gid) != 0) {
    // Kept as the rescuer's; the data is what matters.
  }
  const mode_t bits = meta->mode & (asOwner ? 07777 : 0777);
  if (::fchmod(fd, bits) != 0) {
    // A target file system without permission bits keeps its own.
  }
  const timespec times[2] = {{static_cast<time_t>(meta->atime.seconds), static_cast<long>(meta->atime.nanoseconds)},
                             {static_cast<time_t>(meta->mtime.seconds), static_cast<long>(meta->mtime.nanoseconds)}};
  if (::futimens(fd, times) != 0) {
    // Likewise: the times are a courtesy of the target.
  }
}

bool Exporter::Finish(OutputFile& out) {
  // A stopped or failed write keeps what it wrote, without the final length.
  // A file whose data reaches its size has it already; only a trailing hole
  // (or a size the data never reached) needs the length set.
  if (!out.stopped && !out.writeFailed && out.end != out.size && ::ftruncate(out.fd.get(), static_cast<off_t>(out.size)) != 0) {
    out.error = errno;
    out.writeFailed = true;
  }
  if (out.writeFailed) NoteWriteError(out.error);
  // A file ended part way by a full output or the stop flag stays as far as
  // it got; what its length on disk says is what it holds.
  const bool cut = out.stopped || (out.writeFailed && IsOutputFullError(out.error));
  std::uint64_t written = 0;
  if (cut) {
    struct stat st {};
    if (::fstat(out.fd.get(), &st) == 0) written = static_cast<std::uint64_t>(st.st_size);
  }
  if (!out.stopped && !out.writeFailed) RestoreMetadata(out.fd.get(), out.inodeNumber);
  if (!out.fd.Reset() && !out.writeFailed) {
    out.error = errno;
    out.writeFailed = true;
    NoteWriteError(out.error);
  }
  if (cut) {
    totals_.failed += 1;
    totals_.cut += 1;
    if (listener_) {
      // A file another writer thread's full write stopped was cut by the
      // full output too.
      const int error = out.writeFailed ? out.error : OutputFullError();
      listener_->WriteCut(out.relativePath, written, out.size, error != 0 ? std::strerror(error) : "stopped");
    }
    return false;
  }
  if (out.writeFailed) {
    Failed(out.relativePath, std::strerror(out.error));
    return false;
  }
  if (out.readFailed || out.mapIncomplete) {
    totals_.incomplete += 1;
    std::string reason;
    if (out.unreadableBlocks != 0) {
      reason = std::to_string(out.unreadableBlocks) + (out.unreadableBlocks == 1 ? " block" : " blocks") +
               " could not be read (left as zeros)";
    }
    if (out.mapIncomplete) {
      if (!reason.empty()) reason += "; ";
      reason += "part of its block map could not be read (the data it maps left as zeros)";
    }
    if (reason.empty()) reason = "its data could not be read";
    totals_.failed += 1;
    if (listener_) listener_->WrittenIncomplete(out.relativePath, out.size, reason);
    return false;
  }
  totals_.files += 1;
  totals_.bytes += out.size;
  if (listener_) listener_->FileWritten(out.relativePath, out.size);
  return true;
}

bool Exporter::ReadRun(std::uint64_t block, std::uint32_t blocks, std::uint8_t* buffer, OutputFile& out,
                       std::uint64_t offset, std::uint64_t bytes) {
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  // Blocks past the volume's end are not read; they stay a hole.
  const std::uint64_t inside = BlocksInsideVolume(volume_.fileSystem(), block, blocks);
  if (inside < blocks) {
    CountUnreadable(out, blocks - inside);
    blocks = static_cast<std::uint32_t>(inside);
    bytes = std::min<std::uint64_t>(bytes, inside * bs);
    if (blocks == 0) return true;
  }
  // Only the blocks that cannot be read stay zeros.
  const std::uint64_t failed = ReadRunSalvaging(volume_.fileSystem(), BlockNumber(block),
                                                std::span(buffer, static_cast<std::size_t>(blocks) * bs));
  if (failed != 0) CountUnreadable(out, failed);
  return out.WriteAt(offset, buffer, bytes);
}

bool Exporter::CopyInKernel(std::uint64_t block, OutputFile& out, std::uint64_t offset, std::uint64_t bytes) {
  if (kernelCopyOff_ || bytes == 0) return false;
  const ExtFileSystem& fs = volume_.fileSystem();
  const std::uint64_t bs = fs.blockSize();
  const std::uint64_t blocks = CeilDiv(bytes, bs);
  std::uint64_t from = 0;
  std::uint64_t span = 0;
  if (!fs.device || BlocksInsideVolume(fs, block, blocks) < blocks || !CheckedMul(block, bs, &from) ||
      !CheckedMul(blocks, bs, &span)) {
    return false;
  }
  // Whole blocks, as a read would take them: a block the image holds only
  // part of is left to the read, which counts it.
  const auto range = fs.device->PlainFileRange(from, span);
  if (!range) return false;
  // The run's blocks are given to the output first: a copy into blocks it
  // already holds is cheaper than one where each page finds its own. Only
  // data runs get blocks, so holes stay holes. A target that cannot do this
  // just copies, and a full one fails the copy, which reports it.
  if (bytes >= kPreallocateBytes) {
    ::fallocate(out.fd.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(bytes));
  }
  const int result = KernelCopy(range->fd, range->offset, out.fd.get(), offset, bytes);
  if (result != 0) {
    // The kernel or the pair of file systems cannot copy this way: every
    // later run goes through memory. Other errors are left to the read and
    // write of this run to meet and report; a source that ended early, to
    // the read to count.
    if (result == EXDEV || result == ENOSYS || result == EINVAL || result == EOPNOTSUPP || result == EBADF) {
      kernelCopyOff_ = true;
    }
    return false;
  }
  out.end = std::max(out.end, offset + bytes);
  return true;
}

bool Exporter::CopyRuns(DataRunCursor& cursor, OutputFile& out) {
  const std::uint64_t bs = volume_.fileSystem().blockSize();
  const std::uint32_t readBlocks = RunBlocks();
  // Runs the kernel copies from the image may be long; a run read through
  // memory goes in buffer-sized pieces.
  const Device* device = volume_.fileSystem().device.get();
  const bool inKernel = !kernelCopyOff_ && device && device->PlainFileRange(0, bs).has_value();
  const std::uint32_t runBlocks =
      inKernel ? static_cast<std::uint32_t>(std::max<std::uint64_t>(readBlocks, kMaxKernelRunBytes / bs)) : readBlocks;
  const std::uint64_t pieceBytes = static_cast<std::uint64_t>(readBlocks) * bs;
  DataRun run;
  while (cursor.Next(&run, runBlocks)) {
    // A preallocated extent holds no data yet: it reads as zeros and stays
    // a hole, like the gaps between extents and zero block pointers.
    if (run.unwritten) continue;
    // Each run goes to its logical place in the file; what lies beyond the
    // file's size is not part of it.
    const std::uint64_t offset = run.logical * bs;
    if (offset >= out.size) continue;
    const std::uint64_t bytes = std::min<std::uint64_t>(run.length * bs, out.size - offset);
    if (!(inKernel && CopyInKernel(run.physical, out, offset, bytes))) {
      for (std::uint64_t done = 0; done < bytes; done += pieceBytes) {
        const std::uint64_t piece = std::min(pieceBytes, bytes - done);
        const auto blocks = static_cast<std::uint32_t>(CeilDiv(piece, bs));
        if (!ReadRun(run.physical + done / bs, blocks, buffer_.data(), out, offset + done, piece)) return false;
      }
    }
    // Progress in the pieces a read takes, whichever way the run was copied.
    for (std::uint64_t done = 0; done < bytes; done += pieceBytes) {
      ReportBytes(std::min(pieceBytes, bytes - done));
    }
    if (StopRequested()) {
      out.stopped = true;
      return false;
    }
  }
  return true;
}

bool Exporter::WriteExtentFile(std::string_view name, const ExportFolder& folder, std::span<const Extent> extents,
                               std::uint64_t size) {
  auto out = OpenOutput(name, folder, size);
  if (!out) return false;
  const std::uint64_t bs = volume_.fileSystem().blockSize();
  const std::uint32_t runBlocks = RunBlocks();
  if (bs == 0 || !EnsureBuffer(static_cast<std::size_t>(runBlocks) * bs)) {
    out->readFailed = true;
    return Finish(*out);
  }
  out->mapIncomplete = mapIncomplete_;
  DataRunCursor cursor(extents);
  CopyRuns(cursor, *out);
  return Finish(*out);
}

bool Exporter::WriteBlockMappedFile(std::string_view name, const ExportFolder& folder,
                                    const std::array<std::uint32_t, 15>& pointers, std::uint64_t size) {
  auto out = OpenOutput(name, folder, size);
  if (!out) return false;
  const std::uint64_t bs = volume_.fileSystem().blockSize();
  const std::uint32_t runBlocks = RunBlocks();
  if (bs < 4 || !EnsureBuffer(static_cast<std::size_t>(runBlocks) * bs)) {
    out->readFailed = true;
    return Finish(*out);
  }
  // Only the blocks inside the file's size are visited; blocks that follow
  // one another both in the file and on disk are read and written as one
  // run.
  DataRunCursor cursor(volume_.fileSystem(), pointers, CeilDiv(size, bs));
  CopyRuns(cursor, *out);
  // The indirect blocks themselves hold no data of the file; what they map
  // is what stays zeros.
  if (cursor.unreadableMapBlocks() != 0) {
    AddVolumeUnreadable(cursor.unreadableMapBlocks());
    totals_.unreadableBlocks += cursor.unreadableMapBlocks();
    out->mapIncomplete = true;
  }
  return Finish(*out);
}

bool Exporter::WriteHeldBytes(std::string_view name, const ExportFolder& folder, std::span<const std::uint8_t> bytes,
                              std::uint64_t size, bool complete) {
  auto out = OpenOutput(name, folder, size);
  if (!out) return false;
  const std::uint64_t length = std::min<std::uint64_t>(size, bytes.size());
  if (length > 0 && out->WriteAt(0, bytes.data(), length)) ReportBytes(length);
  if (!complete) out->readFailed = true;
  return Finish(*out);
}

bool Exporter::WriteNodeFile(const FileNode& node, std::string_view name, const ExportFolder& folder) {
  if (OutputFullError() != 0) return false;
  // A deleted file whose map the delete cleared has nothing left to copy:
  // an empty file would pass for a recovered one.
  if (node.kind == kKindDeletedFile && NodeHoldsNoData(volume_, node)) {
    Failed(folder.RelativePathOf(OutputName(name)), kNoDataLeftReason);
    return false;
  }
  currentInode_ = MetadataInodeOf(node);
  struct ClearInode {
    std::uint32_t& inode;
    ~ClearInode() { inode = 0; }
  } clearInode{currentInode_};
  if (options_.symlinksAsLinks) {
    if (const auto written = WriteSymlink(node, name, folder)) return *written;
  }
  // A fast symbolic link or an inline-data file keeps its bytes in the
  // inode; reading its i_block as block numbers would copy unrelated blocks.
  if (const auto held = DataHeldInNode(volume_, node)) {
    return WriteHeldBytes(name, folder, held->bytes, node.size, held->complete);
  }
  if (node.usesExtents && node.incomplete) {
    bool whole = false;
    const auto known = volume_.tree().inodes.Extents(node);
    const std::vector<Extent> extents =
        &node == customNode_ ? std::vector<Extent>(known.begin(), known.end()) : ReadExtentsAgain(node, &whole);
    mapIncomplete_ = !whole;
    const bool written = WriteExtentFile(name, folder, extents, node.size);
    mapIncomplete_ = false;
    return written;
  }
  if (node.usesExtents) return WriteExtentFile(name, folder, volume_.tree().inodes.Extents(node), node.size);
  return WriteBlockMappedFile(name, folder, volume_.tree().inodes.BlockPointers(node), node.size);
}

std::optional<bool> Exporter::WriteSymlink(const FileNode& node, std::string_view name, const ExportFolder& folder) {
  if (&node == customNode_) return std::nullopt;
  const auto raw = ReadRawInode(volume_.fileSystem(), node.inodeNumber);
  const auto meta = raw ? DecodeInodeMetadata(*raw) : std::nullopt;
  if (!meta || (meta->mode & kModeTypeMask) != kModeSymlink) return std::nullopt;
  // A link whose target cannot be read is written as a file.
  const auto readTarget = ReadSymlinkTarget(volume_, node);
  if (!readTarget) return std::nullopt;
  const std::string& target = *readTarget;
  std::string used;
  if (OutputFullError() != 0) return false;
  if (!folder.CreateSymlink(name, target, &used)) {
    const int error = errno;
    NoteWriteError(error);
    Failed(folder.RelativePathOf(OutputName(name)), error == EEXIST ? "every name is taken" : std::strerror(error));
    return false;
  }
  if (options_.restoreTimes) {
    const timespec times[2] = {{static_cast<time_t>(meta->atime.seconds), static_cast<long>(meta->atime.nanoseconds)},
                               {static_cast<time_t>(meta->mtime.seconds), static_cast<long>(meta->mtime.nanoseconds)}};
    if (::utimensat(folder.fd(), used.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      // The link stands; its times are a courtesy of the target.
    }
  }
  totals_.files += 1;
  totals_.bytes += target.size();
  if (listener_) listener_->FileWritten(folder.RelativePathOf(used), target.size());
  return true;
}

std::vector<Extent> Exporter::ReadExtentsAgain(const FileNode& node, bool* whole) {
  const auto known = volume_.tree().inodes.Extents(node);
  *whole = false;
  const auto raw = ReadRawInode(volume_.fileSystem(), node.inodeNumber);
  DecodedInode again;
  // The inode as it is now, if it still is the file the node shows.
  if (raw && volume_.DecodeInode(*raw, InodeNumber(node.inodeNumber), again) && again.usesExtents &&
      again.size == node.size) {
    AddVolumeUnreadable(again.damagedMapBlocks);
    totals_.unreadableBlocks += again.damagedMapBlocks;
    *whole = again.damagedMapBlocks == 0;
    return again.extents;
  }
  // The inode itself cannot be read again: its table block counts.
  AddVolumeUnreadable(1);
  totals_.unreadableBlocks += 1;
  return std::vector<Extent>(known.begin(), known.end());
}

void Exporter::CountFailedSubtree(std::uint32_t slot, const std::string& relativePath) {
  // The folder, and every file below it, is not written.
  Failed(relativePath, "folder cannot be created");
  const InodeMap& map = volume_.tree().inodes;
  std::vector<std::uint32_t> pending{slot};
  std::size_t visited = 0;
  while (!pending.empty() && visited++ < map.nodeCount()) {
    const std::uint32_t dir = pending.back();
    pending.pop_back();
    for (std::uint32_t s = map.At(dir).firstChild; s != kNoSlot; s = map.At(s).nextSibling) {
      const FileNode& child = map.At(s);
      if (IsFileKind(child.kind)) totals_.failed += 1;
      if (IsDirectoryKind(child.kind)) pending.push_back(s);
    }
  }
}

std::unique_ptr<ExportFolder> Exporter::BeginEntry(std::uint32_t slot, const ExportFolder& folder, bool* ok) {
  InodeMap& map = volume_.tree().inodes;
  FileNode& node = map.At(slot);
  const std::string raw(map.RawName(node));
  std::string name(map.Name(node));
  // Spaces become "_", and the tree shows the new name from now on.
  if (!options_.exactNames && name.find(' ') != std::string::npos) {
    name = SpacesToUnderscores(name);
    RenameNode(node, name, raw);
  }
  // Nothing more is created on a full output.
  if (OutputFullError() != 0) {
    *ok = false;
    return nullptr;
  }
  if (options_.leaveOut && options_.leaveOut->count(slot) != 0) {
    Failed(folder.RelativePathOf(OutputName(name)), kBlocksReusedReason);
    totals_.leftOut += 1;
    *ok = false;
    return nullptr;
  }
  if (IsFileKind(node.kind)) {
    if (!WriteNodeFile(node, name, folder)) *ok = false;
    return nullptr;
  }
  if (!IsDirectoryKind(node.kind)) return nullptr;
  std::string treeName;
  std::string used;
  auto made = folder.CreateChildFolder(name, &treeName, &used);
  if (!made) NoteWriteError(errno);
  // A folder refused at first keeps its replaced characters in the tree.
  if (treeName != name) RenameNode(node, treeName, raw);
  if (!made) {
    CountFailedSubtree(slot, folder.RelativePathOf(OutputName(treeName)));
    *ok = false;
    return nullptr;
  }
  if (!CheckFolderWhole(node, made->relativePath())) *ok = false;
  return std::make_unique<ExportFolder>(std::move(*made));
}

bool Exporter::CheckFolderWhole(const FileNode& node, const std::string& relativePath) {
  if (!node.incomplete) return true;
  totals_.incomplete += 1;
  totals_.failed += 1;
  if (listener_) listener_->FolderIncomplete(relativePath.empty() ? "." : relativePath, "some of its entries could not be read");
  return false;
}

bool Exporter::ExportEntry(std::uint32_t slot, const ExportFolder& folder) {
  if (volume_.tree().inodes.NodeAt(slot) == nullptr) return false;
  bool ok = true;
  auto made = BeginEntry(slot, folder, &ok);
  if (made) {
    if (!WalkChildren(slot, *made)) ok = false;
    if (!StopRequested()) RestoreMetadata(made->fd(), MetadataInodeOf(volume_.tree().inodes.At(slot)));
  }
  return ok;
}

bool Exporter::ExportChildren(std::uint32_t slot, const ExportFolder& folder) {
  const FileNode* node = volume_.tree().inodes.NodeAt(slot);
  if (node == nullptr) return false;
  const bool whole = CheckFolderWhole(*node, folder.relativePath());
  return WalkChildren(slot, folder) && whole;
}

bool Exporter::WalkChildren(std::uint32_t slot, const ExportFolder& folder) {
  const InodeMap& map = volume_.tree().inodes;
  if (map.NodeAt(slot) == nullptr) return false;
  if (walk_ == nullptr) {
    if (const unsigned threads = WriterThreadsFor(slot); threads > 1) return WalkInParallel(slot, folder, threads);
  }
  // One open folder a level: the caller's at the top, each one below owned
  // while its entries are written.
  struct Open {
    std::unique_ptr<ExportFolder> owned;
    const ExportFolder* folder;
    std::uint32_t slot;
  };
  bool ok = true;
  const bool walked = WalkBelow(
      map, slot, Open{nullptr, &folder, kNoSlot},
      [&](std::uint32_t child, const Open& open) -> std::optional<Open> {
        auto made = BeginEntry(child, *open.folder, &ok);
        if (!made) return std::nullopt;
        const ExportFolder* target = made.get();
        return Open{std::move(made), target, child};
      },
      [&] { return StopRequested(); },
      [&](const Open& open) {
        // A folder's own times last: writing its entries changed them.
        if (open.owned) RestoreMetadata(open.owned->fd(), MetadataInodeOf(map.At(open.slot)));
      });
  return walked && ok;
}

bool Exporter::ExportNode(std::uint32_t slot, const ExportFolder& folder) {
  const FileNode* node = volume_.tree().inodes.NodeAt(slot);
  if (node == nullptr) return false;
  if (IsFileKind(node->kind)) {
    volume_.SetByteStep(node->size / 100);
    volume_.operation().Begin(100, 1);
    return WriteNodeFile(*node, kTempFileName, folder);
  }
  if (!IsDirectoryKind(node->kind)) return false;
  std::string used;
  auto made = folder.CreateFolderWithSuffix(kTempFileName, kFolderSuffix, kClashTries, &used);
  if (!made) NoteWriteError(errno);
  if (!made) {
    CountFailedSubtree(slot, folder.RelativePathOf(kTempFileName));
    return false;
  }
  return ExportChildren(slot, *made);
}

}  // namespace ferrox
