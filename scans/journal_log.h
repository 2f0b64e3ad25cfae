#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scans/jbd2_format.h"

namespace ferrox {

// One logged block of a transaction: the journal block at `position` holds
// a copy of file-system block `fsBlock` as it was in transaction
// `sequence`.
struct JournalCopy {
  std::uint64_t fsBlock = 0;
  std::uint32_t position = 0;  // journal block index
  std::uint32_t sequence = 0;
  std::uint32_t flags = 0;  // the tag's flags (ESCAPE: restore the magic)
};

// What a walk over the log met.
struct JournalLogTotals {
  std::uint64_t transactions = 0;   // descriptors that began a transaction
  std::uint64_t committed = 0;      // of those, ended by their commit block
  std::uint64_t copies = 0;         // copies kept
  std::uint64_t droppedCopies = 0;  // copies not trusted (see JournalCopies)
  std::uint64_t revokeBlocks = 0;
  std::uint64_t badDescriptors = 0;  // descriptor checksum failed
  std::uint64_t unreadableBlocks = 0;  // log blocks the reader could not read
  // Transactions whose copies were dropped because a block where their
  // commit could lie could not be read.
  std::uint64_t unvouched = 0;
};

// Reads journal block `position` into `block` (block-size bytes); false
// when it is not mapped or cannot be read.
using JournalBlockReader = std::function<bool(std::uint32_t position, std::span<std::uint8_t> block)>;
// Called now and then with the position reached; true stops the walk.
using JournalWalkProgress = std::function<bool(std::uint64_t blocksWalked)>;

// Walks the log [s_first, LogEnd) once, front to back, and gathers the
// copies its transactions carry. A transaction is its descriptor's
// sequence: descriptors, revoke blocks and at last a commit block of that
// sequence, one after another; a transaction that reaches the end of the
// log continues at s_first. Copies are trusted when
//  - under CSUM_V2/V3: the tag's checksum matches the copy;
//  - otherwise: the transaction's commit block follows (and its CRC32,
//    under COMPAT_CHECKSUM, matches the copies), or, in a transaction
//    never committed, the copy lies before the log's end (a later
//    transaction overwrites a straddling one from s_first on).
// A descriptor whose checksum fails is passed over. `logBlocks` caps the
// walk at the journal's mapped length.
//
// An unreadable log block is counted (unreadableBlocks) and passed over;
// it never ends the walk. Inside a transaction, an unreadable copy holds
// nothing, and the descriptor's tags still say which blocks follow, so the
// walk steps over it. An unreadable block where a descriptor, revoke or
// commit block would lie may have been the commit: the walk goes on over
// it (and over the headerless copies an unreadable descriptor leaves) to
// the next block with a header; one of the same sequence continues the
// transaction, anything else begins the next. A transaction with such a
// gap is trusted only by a commit block read after it; with none, it is
// not trusted (unvouched), since the commit that would vouch cannot be
// seen. Under COMPAT_CHECKSUM an unreadable copy makes the commit's CRC32
// fail, so such a transaction is never trusted as committed. Under
// CSUM_V2/V3 each copy is vouched for by its own tag's checksum, read or
// not the commit.
std::vector<JournalCopy> JournalCopies(const JournalSuperblock& sb, std::uint32_t logBlocks,
                                       const JournalBlockReader& read, JournalLogTotals* totals = nullptr,
                                       const JournalWalkProgress& progress = nullptr);

}  // namespace ferrox
