#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "storage/byte_reader.h"
#include "volumes/dir_entry_rule.h"
#include "volumes/ext_layout.h"

namespace ferrox {

// One entry met in a directory block.
struct DirEntryView {
  DirEntryFields fields;
  // Cut to the bytes searched unless the rule asks for the whole name.
  std::span<const std::uint8_t> name;
  // Found in the space another entry's rec_len covers beyond its own
  // bytes: an entry removed after it.
  bool removed = false;
};

// How the walk follows a block's rec_len chain from its first entry.
enum class DirChain {
  // The tree walk's: the chain goes on while a rec_len is more than a
  // header and stays inside the block; an entry is met wherever a header
  // fits, whatever its rec_len, so a damaged block still gives what the
  // rule takes of it.
  kLenient,
  // For walks that search the space beyond each entry: the chain ends at
  // the first entry whose rec_len cannot be right (under 12, not a
  // multiple of 4, past the block's end). That entry is still met, and
  // one whose rec_len only runs past the block's end has the space beyond
  // it searched up to there: the entries after a damaged rec_len are
  // still found (as removed ones, by the rule). An entry the rule refuses
  // does not end the chain: the first entry of a block, which a delete
  // empties (inode 0) instead of merging it into the one before, keeps its
  // rec_len.
  kSound,
};

struct DirBlockWalk {
  DirEntryRule rule = LinkedEntryRule();
  DirChain chain = DirChain::kLenient;
  // Also meet the removed entries (slack): the space each entry's rec_len
  // covers beyond its own bytes is searched before the entry itself is
  // met, for entries removed after it (on the block's chain as kSound
  // says, whichever chain is walked). Such an
  // entry is only as good as its own bytes, so the rule must be one whose
  // entries stand alone (the found rule). The search of one space follows
  // the rec_len of each entry the rule takes, ends at the first it refuses,
  // and searches the space beyond each it takes in turn first, at any
  // depth: entries removed one after another are found however they were
  // merged.
  bool includeRemoved = false;
};

// Steps `offset` past the entry there, whose rec_len is `recLen`, in a
// block of `size` bytes, by `chain`; false when the chain ends there.
inline bool StepDirChain(DirChain chain, std::uint16_t recLen, std::size_t& offset, std::size_t size) {
  if (chain == DirChain::kSound) {
    if (recLen < 12 || recLen % 4 != 0 || recLen > size - offset) return false;
  } else if (recLen <= kDirEntryHeader) {
    return false;
  }
  offset += recLen;
  return offset < size;
}

// No state along the chain (DirBlockEntries' default).
struct NoDirScope {};

// The one iterator over the entries of a directory block (or of the
// entries an inode holds): the slack search and the journal scan's reading
// of copied blocks go through it, and the tree walk runs the same chain
// step and rule in a loop of its own (PrepareEntries, which every entry of
// the tree passes through). It hands out the entries `walk` meets and its
// rule takes, in the order met: the block's chain in order and, with
// includeRemoved, the removed entries beyond each entry before that entry,
// deepest first.
//
// `Scope` is the caller's own state along the chain (the folder a "."
// entry names, for one): scope() is that of the space the entry handed out
// last lies in. Each space searched for removed entries begins with a copy
// of the scope where it begins, and what the caller changes in it ends
// with that space.
template <typename Scope = NoDirScope>
class DirBlockEntries {
 public:
  DirBlockEntries(std::span<const std::uint8_t> block, const DirBlockWalk& walk, Scope scope = {})
      : walk_(walk), live_{block, false, std::move(scope)} {}

  // The next entry; false at the end.
  bool Next(DirEntryView* entry) { return walk_.includeRemoved ? NextWithRemoved(entry) : NextOnChain(entry); }

  // The scope of the entry handed out last (until the next call of Next).
  Scope& scope() { return removed_.empty() ? live_.scope : removed_.back().scope; }

 private:
  enum class Step : std::uint8_t { kRead, kHandOut, kPast, kDone };
  struct Space {
    std::span<const std::uint8_t> bytes;
    bool removed = false;  // a space beyond an entry; else the block's chain
    Scope scope;
    std::size_t offset = 0;
    Step step = Step::kRead;
    DirEntryFields fields{};  // of the entry at `offset`
    bool taken = false;       // the rule takes it
  };

  // The block's chain alone: each entry is stepped past as it is handed
  // out.
  bool NextOnChain(DirEntryView* entry) {
    Space& space = live_;
    while (space.step != Step::kDone && space.bytes.size() - space.offset >= kDirEntryHeader) {
      const auto at = space.bytes.subspan(space.offset);
      space.fields = ReadDirEntryFields(ByteReader(at));
      const bool taken = IsDirEntry(space.fields, at.size(), walk_.rule);
      const DirEntryFields fields = space.fields;
      if (!StepPast(space)) space.step = Step::kDone;
      if (taken) {
        *entry = DirEntryView{fields, ByteReader(at).Slice(kDirEntryHeader, fields.nameLength), false};
        return true;
      }
    }
    return false;
  }

  // The chain with the spaces beyond its entries: one open space per level,
  // with an explicit stack instead of recursion (spaces nest as deep as a
  // block has room for entries). An entry is handed out once the space
  // beyond it is searched, and stepped past at the next call.
  bool NextWithRemoved(DirEntryView* entry) {
    for (;;) {
      Space& space = removed_.empty() ? live_ : removed_.back();
      if (space.step == Step::kDone) return false;
      if (space.step == Step::kPast) {
        if (!StepPast(space)) {
          if (!EndSpace()) return false;
          continue;
        }
        space.step = Step::kRead;
      }
      if (space.step == Step::kRead) {
        if (space.bytes.size() - space.offset < kDirEntryHeader) {
          if (!EndSpace()) return false;
          continue;
        }
        const auto at = space.bytes.subspan(space.offset);
        space.fields = ReadDirEntryFields(ByteReader(at));
        space.taken = IsDirEntry(space.fields, at.size(), walk_.rule);
        // A removed entry is only as good as its own bytes: the first one
        // the rule refuses ends the search of its space.
        if (space.removed && !space.taken) {
          EndSpace();
          continue;
        }
        space.step = Step::kHandOut;
        if (SearchBeyond(space)) continue;
      }
      // Step::kHandOut: the space beyond the entry is searched.
      space.step = Step::kPast;
      if (space.taken) {
        *entry = DirEntryView{
            space.fields, ByteReader(space.bytes.subspan(space.offset)).Slice(kDirEntryHeader, space.fields.nameLength),
            space.removed};
        return true;
      }
    }
  }

  // Steps past the entry at `space.offset`; false when its chain ends
  // there. In a removed entry's space the rule has vouched for rec_len.
  bool StepPast(Space& space) const {
    return StepDirChain(space.removed ? DirChain::kLenient : walk_.chain, space.fields.recordLength, space.offset,
                        space.bytes.size());
  }

  // Opens the space beyond the entry at `space.offset` where it may hold a
  // removed entry; true when it did (`space` is then no longer the one
  // open). The space is cut to the one the entry lies in.
  bool SearchBeyond(const Space& space) {
    const std::uint16_t recLen = space.fields.recordLength;
    const std::size_t left = space.bytes.size() - space.offset;
    if (!space.removed && (recLen < 12 || recLen % 4 != 0)) return false;
    const std::uint32_t used = kDirEntryHeader + ((space.fields.nameLength + 3u) & ~3u);
    if (used >= recLen || used >= left) return false;
    const std::size_t length = std::min<std::size_t>(recLen, left) - used;
    if (length < kDirEntryHeader) return false;
    removed_.push_back(Space{space.bytes.subspan(space.offset + used, length), true, space.scope});
    return true;
  }

  // Ends the space open; false when it was the block's chain.
  bool EndSpace() {
    if (removed_.empty()) {
      live_.step = Step::kDone;
      live_.offset = live_.bytes.size();
      return false;
    }
    removed_.pop_back();
    return true;
  }

  DirBlockWalk walk_;
  Space live_;
  std::vector<Space> removed_;
};

}  // namespace ferrox
