#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "extfs/dir_entry.h"
#include "extfs/ext_volume.h"
#include "scans/journal_log.h"

namespace ferrox {

// Who one find of the journal scan is: the copy it was taken from and the
// fields that tell two owners of one inode number apart.
struct JournalFindFacts {
  std::uint32_t sequence = 0;    // the transaction that logged the copy
  std::uint32_t generation = 0;  // i_generation of the copy
  std::uint32_t creationTime = 0;  // i_crtime, 0 where the inode has none
  // The inode's slot is in use now: by this file in a later state, or by
  // another file that was given the number (only with includeLiveSlots).
  bool slotLiveNow = false;
  // The blocks the inode held by its i_blocks (data, tree and attribute
  // blocks): what a map read whole can be checked against.
  std::uint64_t allocatedBlocks = 0;
  // The map read for the find names fewer (or more) blocks than i_blocks
  // says the inode held: a tree block it was read through holds other
  // entries by now, and the find's data is not whole.
  bool mapShort = false;
};

// A directory entry of one of the journal's directory-block copies, with
// the transaction that logged the copy.
struct JournalDirEntry {
  DirEntryRecord entry;
  std::uint32_t sequence = 0;
};

struct JournalScanOptions {
  // Also take copies of inodes whose slot is in use now, so that older
  // states of live files and earlier owners of reused inode numbers are
  // found (what the merged undelete weighs); the plain scan leaves them.
  bool includeLiveSlots = false;
};

// What one journal scan did, for its end message and the front ends.
struct JournalScanSummary {
  bool journalFound = false;  // the volume has a journal inode with a node
  bool journalValid = false;  // its superblock passed the checks
  // The journal's first block (its superblock) could not be read, so
  // nothing of the journal was; journalValid is false then.
  bool superblockUnreadable = false;
  JournalLogTotals log;
  std::uint64_t finds = 0;     // nodes made under JournalRoot
  std::uint64_t cutShort = 0;  // finds whose map walk a budget ended
  // The folder path recovered for a find ("/docs/letters/a.txt"), by the
  // find's slot.
  std::map<std::uint32_t, std::string> originalPaths;
  // For each inode with finds, the slot of the find taken from its newest
  // copy (what a list of deleted inodes can fill a cleared map from).
  std::map<std::uint32_t, std::uint32_t> newestFindOf;
  // What each find was taken from, by the find's slot.
  std::map<std::uint32_t, JournalFindFacts> findFacts;
  // Older states that the map of a newer find of the same file begins
  // with (a file that grew) make no find of their own.
  std::uint64_t prefixesDropped = 0;
  // Every entry of the directory-block copies (names and parents of files
  // and folders as they were).
  std::vector<JournalDirEntry> entries;
  bool stopped = false;
  // Blocks the scan could not read: the journal superblock, log blocks
  // (log.unreadableBlocks), copies read again for their inodes, and the
  // current inode-table blocks a copy is weighed against.
  std::uint64_t unreadableBlocks = 0;
};

// The journal scan: reads the journal of the opened volume without
// replaying it and turns the older copies of inodes of files that no longer
// exist into nodes under "JournalRoot" (inode key 3, origin 3), named
// after the directory entries of the journal's directory-block copies.
//
// The journal inode's every extent (or its block map) is mapped; its
// superblock must carry the magic, a superblock block type and the volume's
// block size, or the root is offered without children. Tags are decoded by
// the journal's features, copies are taken only from transactions the log
// vouches for (JournalCopies), and for each inode and size the newest copy
// in which the slot was in use wins. Of one file's finds the newest takes
// the name its entries give, older ones a numbered form of it, and a
// state whose map the next newer state of the same file begins with is
// no find. The map of each find is read from the
// journal's copies of its index and indirect blocks where they are as old
// as the inode copy or older, else from the disk, within the budgets below;
// fast symbolic links and inline data keep the bytes of their copy.
//
// Budgets: extent trees of depth at most 5; at most ceil(size / block size)
// + 5 tree blocks per find, and the journal's block count x 4 for the scan.
//
// False when the volume has no journal node (no root is offered).
bool ScanJournal(ExtVolume& volume, JournalScanSummary* summary = nullptr, const JournalScanOptions& options = {});

// True when the superblock names a journal inode and the inode map holds
// a node for it: what the scan needs before it reads anything.
bool HasJournalNode(const ExtVolume& volume);

// The copies of the volume's journal as the scan takes them (journal
// mapped, superblock checked, log walked): empty when there is no valid
// journal.
std::vector<JournalCopy> ReadJournalCopies(ExtVolume& volume, JournalLogTotals* totals = nullptr);

// The line a front end shows when a journal scan ends: what it found and,
// where budgets cut walks short or blocks could not be read, how many.
std::string JournalScanEndText(const JournalScanSummary& summary);

}  // namespace ferrox
