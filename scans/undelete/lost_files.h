#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extfs/file_node.h"
#include "scans/journal_scan.h"
#include "scans/lost_file_findings.h"
#include "scans/undelete/name_traces.h"

namespace ferrox {

class ExtVolume;

// Where one state of a lost file was found.
enum class VersionSource : std::uint8_t {
  kInodeTable,  // the deleted inode as the table holds it now
  kJournal,     // an older copy of the inode in the journal
  kScattered,   // an inode in use that no folder reaches any more
};

// One state of a lost file that its data can be written from: the node
// that holds its map, and how much of that data is still there.
struct LostFileVersion {
  std::uint32_t slot = kNoSlot;
  VersionSource source = VersionSource::kInodeTable;
  // The journal transaction of the copy; none for the inode table, which
  // is newer than every copy.
  std::optional<std::uint32_t> sequence;
  std::uint64_t size = 0;
  std::uint64_t blocksTotal = 0;
  // Data blocks that hold other data now: in use by another inode, or
  // given to another inode by a later transaction.
  std::uint64_t blocksReused = 0;
  bool noData = false;      // the delete left no map
  bool mapDamaged = false;  // the map could not be read whole

  bool Intact() const { return !noData && !mapDamaged && blocksReused == 0; }
};

enum class LostFileKind : std::uint8_t {
  kDeleted,        // an inode that was freed (or an orphan about to be)
  kEarlierOfLive,  // older states of a file that exists now
  kCutOff,         // an inode in use that no folder reaches (with its subtree)
};

// Every trace of one lost file merged: one inode number and one owner of
// it (generation and creation time tell owners apart), its states newest
// first, the one to write under its name and the path its names give.
struct LostFile {
  std::uint32_t inode = 0;
  std::uint32_t generation = 0;
  LostFileKind kind = LostFileKind::kDeleted;
  bool folder = false;  // a cut-off folder, written with its subtree
  // The blocks its inode maps now are its own (an orphan still holds
  // them; a cut-off inode is in use): they count as reused for nobody.
  bool holdsItsBlocks = false;
  // States that their own time names otherwise than the inode's newest:
  // an earlier owner that got no generation of its own.
  bool earlierOwner = false;
  std::vector<LostFileVersion> versions;
  // The newest intact state, written under the file's name.
  std::optional<std::size_t> chosen;
  TracedPath path;
  // The traces it was built from ("inode", "journal", "orphan", ...).
  std::vector<std::string> sources;

  // The state a damaged find would be written from: the newest with data.
  std::optional<std::size_t> NewestWithData() const;
  bool HasData() const { return NewestWithData().has_value(); }
};

// The states of live files and lost files, and what the scans left.
struct LostFileSet {
  LostFileFindings findings;
  JournalScanSummary journal;
  bool journalRan = false;
  // Freed blocks of deleted folders that could not be read.
  std::uint64_t sweepUnreadable = 0;
  std::vector<LostFile> files;

  // The blocks every scan of the set could not read, all told.
  std::uint64_t UnreadableBlocks() const {
    return findings.deletedUnreadable + findings.scatteredUnreadable + journal.unreadableBlocks + sweepUnreadable;
  }
  bool stopped = false;
};

// Runs every lost-file scan once on the opened volume (the journal scan
// with the copies of live slots, the deleted-inode scan filled from it,
// the scattered-file scan), reads the freed folder blocks of the deleted
// folders, and merges the traces into one entry per lost file. The scans'
// roots stay in the tree as each scan leaves them. The stop flag ends it
// (`stopped`; files holds nothing then).
void GatherLostFiles(ExtVolume& volume, LostFileSet* set);

}  // namespace ferrox
