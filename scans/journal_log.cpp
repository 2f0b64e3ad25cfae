#include "scans/journal_log.h"

#include <algorithm>

#include "scans/journal_checksums.h"

namespace ferrox {

namespace {

constexpr std::uint64_t kProgressEvery = 256;

bool IsType(const std::optional<JournalHeader>& header, JournalBlockType type) {
  return header && header->blockType == static_cast<std::uint32_t>(type);
}

class LogWalk {
 public:
  LogWalk(const JournalSuperblock& sb, std::uint32_t logBlocks, const JournalBlockReader& read,
          JournalLogTotals& totals)
      : sb_(sb), read_(read), totals_(totals), block_(sb.blockSize, 0), copy_(sb.blockSize, 0) {
    first_ = sb.first;
    end_ = std::min(sb.LogEnd(), logBlocks);
  }

  bool Empty() const { return first_ == 0 || first_ >= end_ || sb_.blockSize == 0; }
  std::uint32_t first() const { return first_; }
  std::uint32_t end() const { return end_; }

  // Reads position `p` into the walk's block; false when unreadable.
  bool Read(std::uint32_t p, std::vector<std::uint8_t>& into) {
    std::fill(into.begin(), into.end(), 0);
    return read_(p, into);
  }

  std::vector<std::uint8_t>& block() { return block_; }

  // Gathers the transaction whose first descriptor lies at `start` (already
  // in block()); returns the position where the walk goes on, or end_ when
  // the transaction ran on past the log's end.
  std::uint32_t Transaction(std::uint32_t start, std::uint32_t sequence, std::vector<JournalCopy>& out) {
    ++totals_.transactions;
    struct Pending {
      JournalCopy copy;
      bool wrapped;
      bool tagHolds;
    };
    std::vector<Pending> pending;
    const std::uint64_t limit = end_ - first_;  // blocks a transaction can span at most
    std::uint64_t steps = 0;
    bool wrapped = false;
    bool committed = false;
    bool stop = false;
    bool unreadableCopy = false;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint32_t q = start;
    auto next = [&](std::uint32_t at) {
      ++steps;
      if (at + 1 >= end_) {
        wrapped = true;
        return first_;
      }
      return at + 1;
    };
    bool gap = false;  // a block that could hold this transaction's commit could not be read
    bool have = true;  // block() holds position q
    while (!stop && steps < limit) {
      if (!have) {
        ++totals_.unreadableBlocks;
        gap = true;
        q = next(q);
        if (steps >= limit) break;
        have = Read(q, block_);
        continue;
      }
      const auto header = DecodeJournalHeader(block_);
      if (!header && gap) {
        // A copy of a descriptor that could not be read.
        q = next(q);
        if (steps >= limit) break;
        have = Read(q, block_);
        continue;
      }
      if (!header || header->sequence != sequence) break;
      if (IsType(header, JournalBlockType::kDescriptor)) {
        if (!BlockTailChecksumHolds(block_, sb_)) {
          ++totals_.badDescriptors;
          break;
        }
        // The v1 commit checksum covers each descriptor and then its copies.
        if (sb_.HasCompat(kJournalCompatChecksum)) crc = Crc32Be(crc, block_);
        for (const JournalTag& tag : DecodeDescriptorTags(block_, sb_)) {
          q = next(q);
          if (steps >= limit) {
            stop = true;
            break;
          }
          if (!Read(q, copy_)) {
            // An unreadable copy holds nothing; the tags still say what follows.
            ++totals_.unreadableBlocks;
            unreadableCopy = true;
            continue;
          }
          // A logged block never starts with the magic (it is escaped):
          // a block that does belongs to a later transaction.
          if (DecodeJournalHeader(copy_)) {
            stop = true;
            break;
          }
          if (sb_.HasCompat(kJournalCompatChecksum)) crc = Crc32Be(crc, copy_);
          JournalCopy copy{tag.blockNumber, q, sequence, tag.flags};
          pending.push_back({copy, wrapped, TagChecksumHolds(tag, copy_, sequence, sb_)});
        }
        if (stop) break;
      } else if (IsType(header, JournalBlockType::kRevoke)) {
        ++totals_.revokeBlocks;
      } else if (IsType(header, JournalBlockType::kCommit)) {
        committed = CommitChecksumHolds(block_, sb_);
        const JournalCommit commit = DecodeCommitBlock(block_);
        if (sb_.HasCompat(kJournalCompatChecksum) && commit.checksumType == kCommitCrc32 &&
            (unreadableCopy || commit.firstChecksum != crc)) {
          committed = false;
        }
        break;
      } else {
        break;
      }
      q = next(q);
      if (steps >= limit) break;
      have = Read(q, block_);
    }
    // Without its commit, a transaction with a gap has nothing to vouch
    // for it (the gap may have been the commit).
    const bool unvouched = !committed && gap && !sb_.HasBlockChecksums();
    if (unvouched && !pending.empty()) ++totals_.unvouched;
    if (committed) ++totals_.committed;
    for (const Pending& p : pending) {
      const bool trusted = sb_.HasBlockChecksums() ? p.tagHolds : (committed || (!p.wrapped && !unvouched));
      if (trusted) {
        out.push_back(p.copy);
        ++totals_.copies;
      } else {
        ++totals_.droppedCopies;
      }
    }
    if (wrapped) return end_;
    // Past the commit block, or at the block that ended the transaction
    // (which may begin the next one).
    return committed ? q + 1 : std::max(q, start + 1);
  }

 private:
  const JournalSuperblock& sb_;
  const JournalBlockReader& read_;
  JournalLogTotals& totals_;
  std::vector<std::uint8_t> block_;
  std::vector<std::uint8_t> copy_;
  std::uint32_t first_ = 0;
  std::uint32_t end_ = 0;
};

}  // namespace

std::vector<JournalCopy> JournalCopies(const JournalSuperblock& sb, std::uint32_t logBlocks,
                                       const JournalBlockReader& read, JournalLogTotals* totals,
                                       const JournalWalkProgress& progress) {
  JournalLogTotals local;
  JournalLogTotals& sums = totals ? *totals : local;
  std::vector<JournalCopy> copies;
  LogWalk walk(sb, logBlocks, read, sums);
  if (walk.Empty()) return copies;
  std::uint64_t sinceProgress = 0;
  std::uint32_t p = walk.first();
  while (p < walk.end()) {
    const std::uint32_t at = p;
    if (walk.Read(p, walk.block())) {
      const auto header = DecodeJournalHeader(walk.block());
      if (IsType(header, JournalBlockType::kDescriptor)) {
        p = walk.Transaction(p, header->sequence, copies);
      } else {
        ++p;
      }
    } else {
      ++sums.unreadableBlocks;
      ++p;
    }
    sinceProgress += p - at;
    if (sinceProgress >= kProgressEvery && progress) {
      sinceProgress = 0;
      if (progress(p - walk.first())) break;
    }
  }
  return copies;
}

}  // namespace ferrox
