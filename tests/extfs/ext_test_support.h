/*
 * Gives ext reader tests their volumes, hand-made blocks and independent answers to compare with.
 * A volume comes either from a fixture image, configured and with its tree built, or from bytes in
 * memory whose superblock values are filled in directly. Listings of the reader's tree, of fls
 * output and of a tab-separated text file share one path-keyed map type, so that one can be
 * checked against another. Block maps are checked in the same way, against the text that debugfs
 * prints.
 */
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fstream>
#include <iterator>
#include <sstream>

#include "extfs/ext_volume.h"
#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "tests/support/test_env.h"

// Helpers of the EXT reader tests (header only: the test folder builds
// only *_test.cpp files).
namespace ferrox::testing {


// One entry of a listing: what a tree, a source directory or fls shows.
struct ListedEntry {
  char kind = 'f';  // f file, d directory, l symbolic link
  std::uint64_t size = 0;
  std::uint32_t inode = 0;
  // Compares all three fields. ReadSourceListing leaves inode 0 and ListWithFls leaves size 0, so
  // listings from different sources compare equal only once such fields are levelled.
  bool operator==(const ListedEntry&) const = default;
};
using Listing = std::map<std::string, ListedEntry>;



// Each line must hold path, size and kind separated by tabs; a size that is not a number makes
// stoull throw. A file that cannot be opened gives an empty listing.
inline Listing ReadSourceListing(const std::string& listPath) {
  Listing listing;
  std::ifstream in(listPath);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path, size, kind;
    std::getline(fields, path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, kind, '\t');
    listing[path] = ListedEntry{kind.empty() ? '?' : kind[0], std::stoull(size), 0};
  }
  return listing;
}

// Walks down from inode 2 with a stack of directories instead of recursion. The root's prefix is
// empty, so paths have no leading slash: "a", then "a/b".
inline Listing ListTree(const ExtVolume& volume) {
  Listing listing;
  const InodeMap& map = volume.tree().inodes;
  const std::uint32_t root = map.Find(2);
  if (root == kNoSlot) return listing;
  std::vector<std::pair<std::uint32_t, std::string>> pending{{root, ""}};
  while (!pending.empty()) {
    auto [slot, prefix] = pending.back();
    pending.pop_back();
    for (std::uint32_t s = map.At(slot).firstChild; s != kNoSlot; s = map.At(s).nextSibling) {
      const FileNode& node = map.At(s);
      const std::string path = prefix + std::string(map.RawName(node));
      // Not pushed either, so nothing below it is listed.
      if (path == "lost+found") continue;
      const bool isDir = node.kind == kKindDirectory || node.kind == kKindDeletedDirectory;
      listing[path] = ListedEntry{isDir ? 'd' : 'f', isDir ? 0 : node.size, node.inodeNumber};
      if (isDir) pending.push_back({s, path + "/"});
    }
  }
  return listing;
}

inline Listing ListWithFls(const std::string& image, std::uint64_t sectorOffset) {
  Listing listing;
  std::string output;
  if (RunCommand("fls -r -p -o " + std::to_string(sectorOffset) + " '" + image + "' 2>/dev/null", &output) != 0) {
    return listing;
  }
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    // Only a star before the tab marks a deleted entry; one after it belongs to the file name.
    if (tab == std::string::npos || line.find('*') < tab) continue;  // deleted entries
    const std::string path = line.substr(tab + 1);
    if (path == "lost+found" || path.rfind("$OrphanFiles", 0) == 0) continue;
    const auto space = line.find(' ');
    // In "r/r 12:" the number starts after the space and stoul stops at the colon, giving 12.
    const std::uint32_t inode = static_cast<std::uint32_t>(std::stoul(line.substr(space + 1)));
    listing[path] = ListedEntry{line[0] == 'd' ? 'd' : 'f', 0, inode};
  }
  return listing;
}

// Null when either configuring or building the tree fails, so callers must check the result.
inline std::unique_ptr<ExtVolume> OpenFixtureVolume(const std::string& image, std::uint64_t startSector = 0,
                                             const std::string& fsName = "EXT2") {
  auto volume = std::make_unique<ExtVolume>();
  PartitionRecord record;
  record.diskPath = FixturePath(image);
  record.startSector = startSector;
  record.fsName = fsName;
  if (!volume->ConfigureForPartition(record) || !volume->BuildTree()) return nullptr;
  return volume;
}

inline std::unique_ptr<ExtVolume> MemoryVolume(std::vector<std::uint8_t> bytes, std::uint32_t blockSize) {
  auto volume = std::make_unique<ExtVolume>();
  // Taken before the move below empties the vector. A partial last block is not counted: 10000
  // bytes in blocks of 4096 give 2 blocks and 8192 volume bytes.
  const std::uint64_t blocks = bytes.size() / blockSize;
  volume->ConfigureForDevice(std::make_unique<MemoryDevice>(std::move(bytes)), 0);
  volume->fileSystem().superblock.blockSize = blockSize;
  volume->fileSystem().superblock.blocksCount = blocks;
  volume->fileSystem().volumeBytes = blocks * blockSize;
  volume->fileSystem().superblock.inodesCount = 1000;
  return volume;
}

// The stream buffer iterators copy whitespace bytes too, which formatted reading would skip.
inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets no child or sibling links itself, and ListTree finds nodes only through those.
inline std::uint32_t AddNode(ExtVolume& volume, std::uint32_t number, std::uint16_t kind, std::uint64_t size = 0) {
  FileNode node;
  node.inodeNumber = number;
  node.kind = kind;
  node.size = size;
  return volume.tree().inodes.Insert(number, node);
}

// Returns where the next entry starts, so calls can be chained: offset 0 with recLen 12 returns
// 12. A nameLength of 0 or more is stored in place of the name's real length, to build
// inconsistent entries.
inline std::size_t PutDirEntry(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t inode,
                        std::uint16_t recLen, std::uint8_t fileType, const std::string& name, int nameLength = -1) {
  std::span<std::uint8_t> out(block);
  PutLe32(out, offset, inode);
  PutLe16(out, offset + 4, recLen);
  if (offset + 7 < block.size()) {
    block[offset + 6] = static_cast<std::uint8_t>(nameLength < 0 ? name.size() : static_cast<std::size_t>(nameLength));
    block[offset + 7] = fileType;
  }
  // Name bytes past the block's end are dropped.
  for (std::size_t i = 0; i < name.size() && offset + 8 + i < block.size(); ++i) {
    block[offset + 8 + i] = static_cast<std::uint8_t>(name[i]);
  }
  return offset + recLen;
}

// The inode number of `path` and its data blocks as debugfs stat lists them
// (BLOCKS or EXTENTS, without the map's own blocks): (logical, physical)
// pairs in file order. Inode 0 when debugfs does not know the path.
struct PeerBlockMap {
  std::uint32_t inode = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
};
inline PeerBlockMap PeerBlocksOf(const std::string& image, const std::string& path) {
  PeerBlockMap map;
  std::string stat;
  RunCommand("debugfs -R 'stat \"" + path + "\"' '" + image + "' 2>/dev/null", &stat);
  const std::size_t number = stat.find("Inode: ");
  if (number == std::string::npos) return map;
  map.inode = static_cast<std::uint32_t>(std::stoul(stat.substr(number + 7)));
  std::size_t at = 0;
  while ((at = stat.find('(', at)) != std::string::npos) {
    const std::size_t close = stat.find("):", at);
    if (close == std::string::npos) break;
    const std::string logical = stat.substr(at + 1, close - at - 1);
    at = close + 2;
    // Skips labels that are not logical numbers, such as (IND).
    if (logical.empty() || !std::isdigit(static_cast<unsigned char>(logical[0]))) continue;
    const std::uint64_t firstLogical = std::stoull(logical);
    std::size_t used = 0;
    const std::uint64_t first = std::stoull(stat.substr(at), &used);
    std::uint64_t last = first;
    if (stat[at + used] == '-') last = std::stoull(stat.substr(at + used + 1));
    // "(0-2):100-102" becomes (0,100), (1,101), (2,102); the end of the logical range is not read.
    for (std::uint64_t b = first; b <= last; ++b) map.blocks.emplace_back(firstLogical + (b - first), b);
  }
  return map;
}

}  // namespace ferrox::testing
