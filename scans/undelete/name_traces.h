#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extfs/dir_entry.h"
#include "scans/journal_scan.h"

namespace ferrox {

class ExtVolume;

// Where a lost file's name was read.
enum class NameSource : std::uint8_t {
  kNone,
  kSlack,             // the slack of a folder block in use
  kFreedFolderBlock,  // a freed folder block at its home
  kJournal,           // a journal copy of a folder block
};

// One directory entry that names an inode: the name, the folder that held
// it and when (journal copies by their transaction; blocks on the disk
// hold the state after every transaction).
struct NameTrace {
  std::string name;
  std::string rawName;
  std::uint32_t parent = 0;
  bool folder = false;
  NameSource source = NameSource::kNone;
  std::uint32_t sequence = 0;
};

// A path rebuilt from the traces: the folders from the root down and the
// entry's own name. `placed` is false when the name is known but not the
// folder it was in.
struct TracedPath {
  std::vector<std::string> names;
  std::vector<std::string> rawNames;
  // The inode each name was of, where a trace or the tree says (0 where
  // none does): a branch of the finds gives its folders their numbers.
  std::vector<std::uint32_t> inodes;
  NameSource source = NameSource::kNone;
  bool placed = false;
};

// The place of node `slot` in the file-system tree (its folders from the
// root down and its own name); nothing for a node no path from the root
// reaches.
std::optional<TracedPath> TreePathOf(const ExtVolume& volume, std::uint32_t slot);

// Every name the volume still holds for inodes that are gone: entries of
// slack, freed folder blocks and the journal's folder-block copies, and the
// folders of the file-system tree. A path is rebuilt level by level, each
// level from the trace nearest the wanted state.
class NameTraces {
 public:
  explicit NameTraces(const ExtVolume& volume) : volume_(volume) {}

  void AddEntries(const std::multimap<std::uint32_t, DirEntryRecord>& entries, NameSource source);
  void AddJournal(const std::vector<JournalDirEntry>& entries);

  // The path of `inode` (a folder when `folder`) as it was at journal
  // transaction `sequence`, or as the disk holds it now (nullopt).
  // Nothing when no trace names it. An earlier owner of an inode number
  // (`earlierOwner`) takes no name given after its state: that may be the
  // name of the file that got the number next.
  std::optional<TracedPath> PathOf(std::uint32_t inode, bool folder, std::optional<std::uint32_t> sequence,
                                   bool earlierOwner = false) const;

 private:
  // Traces of `inode` best first for that state (only those at or before
  // it when `notLater`).
  std::vector<const NameTrace*> Ranked(std::uint32_t inode, bool folder, std::optional<std::uint32_t> sequence,
                                       bool notLater = false) const;
  std::optional<TracedPath> FolderPath(std::uint32_t folder, std::optional<std::uint32_t> sequence, int depth) const;

  const ExtVolume& volume_;
  std::multimap<std::uint32_t, NameTrace> traces_;
  std::uint32_t newestSequence_ = 0;
  bool anyJournal_ = false;
};

}  // namespace ferrox
