#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "scans/undelete/lost_files.h"

namespace ferrox {

class ExtVolume;

inline constexpr std::string_view kLostFilesRootName = "LostFilesRoot";

// What a front end needs beside the nodes of the lost-file branch.
struct LostFileBranch {
  std::uint32_t root = kNoSlot;
  // The find each node that stands for one was made for, by the node's
  // slot: an index into LostFileSet::files. The nodes below a cut-off
  // folder, and the folders made for the paths, stand for none.
  std::map<std::uint32_t, std::size_t> findOf;
  // The nodes of finds that have no intact state and whose state shown
  // holds other files' blocks now: listed, never written as recovered
  // (ExportOptions::leaveOut).
  std::shared_ptr<std::set<std::uint32_t>> reused = std::make_shared<std::set<std::uint32_t>>();

  // The find node `slot` stands for, or null.
  const LostFile* FindOf(const LostFileSet& set, std::uint32_t slot) const;
};

// The state a find of the branch shows: its newest intact state, else its
// newest with data, else its newest; none when it has no state.
std::optional<std::size_t> ShownVersion(const LostFile& file);

// Makes the branch of every lost file of `set` (but the earlier states of
// live files) at its original place: a root "LostFilesRoot" under key
// kLostFilesRootKey (origin kOriginLostFiles, a directory), below it a
// folder for each folder of the traced paths (a deleted directory, or a
// directory where the folder is in the tree now; numbered by the inode
// the trace gives, 0 where none does), and in them a copy of the node of
// each find's shown state under the last name of its path. Finds no trace
// places go below "lost+found", those without any name as "#INODE". A
// cut-off folder comes with a copy of its subtree, and the finds whose path
// runs through it go into that copy. Names taken twice in
// one folder are numbered ("a (2).txt"). The scans' own nodes are neither
// moved nor changed: the branch holds copies that share their maps.
//
// The root is appended to the volume's roots, an earlier copy removed
// first (its old nodes leave the root's list). Returns the root's slot;
// `branch`, when given, gets the side tables.
std::uint32_t BuildLostFileBranch(ExtVolume& volume, const LostFileSet& set, LostFileBranch* branch = nullptr);

}  // namespace ferrox
