#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/export_folder.h"
#include "extfs/extent_tree.h"
#include "extfs/file_node.h"
#include "extfs/inode_window.h"

namespace ferrox {

class ExtVolume;

// Why a deleted file whose map was cleared is not written.
inline constexpr std::string_view kNoDataLeftReason = "no data is left in the inode";
// Why a node an export was told to leave out is not written.
inline constexpr std::string_view kBlocksReusedReason = "its blocks hold other data now";

// Told about every file and folder an export writes or fails to write;
// paths are relative to the chosen folder.
class ExportListener {
 public:
  virtual ~ExportListener() = default;
  virtual void FileWritten(std::string_view relativePath, std::uint64_t size) = 0;
  virtual void WriteFailed(std::string_view relativePath, std::string_view reason) = 0;
  // A file written at its size but not whole: `reason` says what could not
  // be read (those parts hold zeros). It counts as failed.
  virtual void WrittenIncomplete(std::string_view relativePath, std::uint64_t /*size*/, std::string_view reason) {
    WriteFailed(relativePath, reason);
  }
  // A folder made, whose entries could not all be read. It counts as failed.
  virtual void FolderIncomplete(std::string_view relativePath, std::string_view reason) {
    WriteFailed(relativePath, reason);
  }
  // A file whose writing ended part way (the output filled up, or the stop
  // flag): it stays under its name holding its first `written` of `size`
  // bytes. It counts as failed.
  virtual void WriteCut(std::string_view relativePath, std::uint64_t /*written*/, std::uint64_t /*size*/,
                        std::string_view reason) {
    WriteFailed(relativePath, reason);
  }
};

// Errors of a write that every later write would meet too: the output's
// file system is full, over its quota or read-only.
bool IsOutputFullError(int error);

// What an export has done so far.
struct ExportTotals {
  std::uint64_t files = 0;   // files written completely
  std::uint64_t bytes = 0;   // their sizes
  std::uint64_t failed = 0;  // files and folders not (completely) written
  // Of those, the ones not whole because blocks could not be read (their
  // files hold zeros there; their folders lack entries).
  std::uint64_t incomplete = 0;
  // Blocks the export could not read (data, and block maps read again).
  std::uint64_t unreadableBlocks = 0;
  // Of the failed, the nodes left out as ExportOptions::leaveOut asked.
  std::uint64_t leftOut = 0;
  // Of the failed, files that stay holding only their first bytes.
  std::uint64_t cut = 0;
};

// What an export keeps of each inode beyond its data; the GUI's saves and
// the command line share these writers.
struct ExportOptions {
  // Modification and access times and permission bits of files and folders
  // (of the tree and of deleted inodes; scan finds of other kinds have no
  // inode of their own to trust).
  bool restoreTimes = true;
  // Owner, group and the set-id and sticky bits too; only when running as
  // root (nobody else may give files away).
  bool restoreOwner = false;
  // A symbolic link as a link holding its target; otherwise it is written
  // as a file holding the target's text.
  bool symlinksAsLinks = false;
  // Names kept with their spaces; otherwise each space becomes "_".
  bool exactNames = false;
  // Threads that write the files of a folder tree: 0 picks one per
  // hardware thread up to 8; 1 writes everything on the calling thread.
  // The output, the totals and the order of the listener's calls are the
  // same either way.
  unsigned writerThreads = 0;
  // Nodes not to write, by slot: finds whose blocks hold other files' data
  // now, which written would pass that data for theirs. Each is told to
  // the listener as failed (kBlocksReusedReason) and counted in leftOut.
  std::shared_ptr<const std::set<std::uint32_t>> leaveOut;
};

// Copies file data out of an EXT volume into folders of the local file
// system: the writers for extent-mapped and block-mapped files, the walk
// over a directory's children and the single-node export. Data goes to its
// logical place in the file and holes stay holes, so a sparse file comes
// out sparse and nothing after a hole moves up. A file counts as written
// only when every byte of it could be read and written.
//
// A folder tree is written by a few threads, a folder's entries at a time:
// each folder's entries are created in their order by one thread, so names
// that clash come out as they would one by one, and a folder gets its
// times once its entries are made. The listener, the progress and the
// totals are told on the calling thread, in tree order.
class Exporter {
 public:
  explicit Exporter(ExtVolume& volume, ExportListener* listener = nullptr);

  void set_options(const ExportOptions& options) { options_ = options; }
  const ExportOptions& options() const { return options_; }

  // The writers. `name` is the wanted name in `folder` (clash and
  // character rules of ExportFolder::CreateFile). True when the file was
  // written whole and given its size.
  bool WriteExtentFile(std::string_view name, const ExportFolder& folder, std::span<const Extent> extents,
                       std::uint64_t size);
  bool WriteBlockMappedFile(std::string_view name, const ExportFolder& folder,
                            const std::array<std::uint32_t, 15>& pointers, std::uint64_t size);
  // A file whose bytes the inode itself holds (fast symbolic link, inline
  // data); `complete` false counts it as failed after writing what there is.
  bool WriteHeldBytes(std::string_view name, const ExportFolder& folder, std::span<const std::uint8_t> bytes,
                      std::uint64_t size, bool complete = true);
  // The writer the node's mapping calls for, under `name`.
  bool WriteNodeFile(const FileNode& node, std::string_view name, const ExportFolder& folder);

  // Writes every child of directory node `slot` into `folder`, folders
  // recursively; spaces in the children's names become "_" (in the tree
  // too). Ends when the stop flag is set. False when anything failed,
  // and when a folder's entries could not all be read.
  bool ExportChildren(std::uint32_t slot, const ExportFolder& folder);
  // One child as ExportChildren treats it: a file by its writer, a folder
  // created by the folder rule and filled.
  bool ExportEntry(std::uint32_t slot, const ExportFolder& folder);
  // Writes one node under the name "tempfile" (a folder "tempfile" for a
  // directory), with progress over the file's size.
  bool ExportNode(std::uint32_t slot, const ExportFolder& folder);

  // Inode extraction (inode_extract.cpp).
  bool ExtractInodes(std::uint32_t firstInode, std::uint32_t count, const ExportFolder& folder);
  // The inode whose record starts `index` × inodeSize bytes into sector
  // `sector` of the partition (index × inodeSize < 512).
  bool ExtractInodeAtSector(std::uint64_t sector, std::uint32_t index, const ExportFolder& folder);
  // An inode image from the inode editor (at least 132 bytes; the full
  // record when inline data is to be read from it), as inode `number`.
  bool ExtractCustomInode(std::span<const std::uint8_t> image, std::uint32_t number, const ExportFolder& folder);

  const ExportTotals& totals() const { return totals_; }
  // True when the stop flag is set or the output is full.
  bool StopRequested() const;
  // The errno with which the output refused the first write or creation
  // because it is full (IsOutputFullError); 0 while it is not. From then on
  // the export creates nothing more and ends as if stopped.
  int OutputFullError() const { return outputFull_->load(); }

  // The one message at the end of an export that could not read
  // everything: false (and nothing shown) when all was read.
  bool NotifyReadFailures() const;

 private:
  class OutputFile;
  class ParallelWalk;
  class EventRecorder;
  // A writer thread's copy of `parent`: the same volume, options and
  // nodes; what it writes is told to `walk`, which passes it on.
  Exporter(const Exporter& parent, ParallelWalk& walk);
  // The writer threads for the tree below `slot`: 1 when it is written on
  // the calling thread (one thread asked for, or a tree too small to gain).
  unsigned WriterThreadsFor(std::uint32_t slot) const;
  // A writer thread's part of a parallel walk: the entries below `slot`
  // into `folder` (restored at the end when `owned`), handing folders on to
  // other threads while they have room. False when the stop flag ended it.
  struct WalkJob;
  bool WalkJobEntries(WalkJob& job);
  // WalkChildren with `threads` writer threads.
  bool WalkInParallel(std::uint32_t slot, const ExportFolder& folder, unsigned threads);
  // The memory message, on the calling thread.
  void NotifyMemoryError();
  void AddVolumeUnreadable(std::uint64_t blocks);
  void RenameNode(FileNode& node, std::string_view shown, std::string_view raw);
  std::optional<OutputFile> OpenOutput(std::string_view name, const ExportFolder& folder, std::uint64_t size);
  // Writes a file child or creates the folder of a directory child; the
  // folder to fill, or null.
  std::unique_ptr<ExportFolder> BeginEntry(std::uint32_t slot, const ExportFolder& folder, bool* ok);
  bool ReadRun(std::uint64_t block, std::uint32_t blocks, std::uint8_t* buffer, OutputFile& out,
               std::uint64_t offset, std::uint64_t bytes);
  bool EnsureBuffer(std::size_t bytes);
  std::uint32_t RunBlocks() const;
  void Failed(const std::string& relativePath, std::string_view reason);
  void CountFailedSubtree(std::uint32_t slot, const std::string& relativePath);
  bool WalkChildren(std::uint32_t slot, const ExportFolder& folder);
  // A folder whose entries could not all be read counts as not whole.
  bool CheckFolderWhole(const FileNode& node, const std::string& relativePath);
  void CountUnreadable(OutputFile& out, std::uint64_t blocks);
  // The extents of a node whose tree was damaged when it was read, read
  // again now (the blocks that still fail are counted).
  std::vector<Extent> ReadExtentsAgain(const FileNode& node, bool* whole);
  bool Finish(OutputFile& out);
  // Gives the written file or folder `fd` the times, permission bits (and
  // owner) of inode `inodeNumber`, as the options ask.
  void RestoreMetadata(int fd, std::uint32_t inodeNumber);
  // The inode whose metadata a node's output gets: 0 for none.
  std::uint32_t MetadataInodeOf(const FileNode& node) const;
  // A symbolic link written as a link; nullopt when `node` is no link whose
  // target could be read (it is then written as a file).
  std::optional<bool> WriteSymlink(const FileNode& node, std::string_view name, const ExportFolder& folder);
  std::uint32_t AddCustomNode(std::span<const std::uint8_t> image, std::uint32_t number);
  void LoadCustomDirectory(std::uint32_t slot);
  // Reads the data of `cursor` into the output file, each run at its place
  // in the file and nothing beyond `out.size`; false when a write failed
  // or the stop flag ended it.
  bool CopyRuns(DataRunCursor& cursor, OutputFile& out);
  // Copies `bytes` of a run starting at volume block `block` to `offset` in
  // the output inside the kernel, when the run's blocks lie as they are in
  // an image file; false (nothing counted) when it could not, and the run
  // is to be read and written.
  bool CopyInKernel(std::uint64_t block, OutputFile& out, std::uint64_t offset, std::uint64_t bytes);
  // Progress over `bytes` (at most 16 MiB) of data written.
  void ReportBytes(std::uint64_t bytes);

  ExtVolume& volume_;
  ExportListener* listener_;
  ExportTotals totals_;
  std::vector<std::uint8_t> buffer_;
  // The extent list handed to WriteExtentFile lacks what a damaged tree
  // block mapped.
  bool mapIncomplete_ = false;
  // The node made from an inode editor's image (its map is the image's,
  // not the inode's on disk).
  const FileNode* customNode_ = nullptr;
  ExportOptions options_;
  // The inode records metadata is restored from, a stretch of table at a
  // time (an export walks folders of near inode numbers).
  std::unique_ptr<InodeTableWindow> inodeWindow_;
  // The inode of the file being written (its metadata is restored when it
  // is closed).
  std::uint32_t currentInode_ = 0;
  // copy_file_range failed in a way that holds for every later run.
  bool kernelCopyOff_ = false;
  // Set in a writer thread's copy: its listener records, its byte counts
  // and renames go to the walk.
  ParallelWalk* walk_ = nullptr;
  std::shared_ptr<EventRecorder> recorder_;
  // Shared with the writer threads' copies: the first full-output errno.
  std::shared_ptr<std::atomic<int>> outputFull_ = std::make_shared<std::atomic<int>>(0);
  // Records a full-output errno (the first one stays).
  void NoteWriteError(int error);
};

}  // namespace ferrox
