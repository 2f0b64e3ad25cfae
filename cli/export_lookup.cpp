/*
 * Turns the VOLUME and PATH texts of a command into an open volume and a node in its tree.
 * FindVolume searches the global source lists and returns either a copied partition record or a
 * pointer to a logical volume, OpenVolume opens that and builds the tree, and ResolvePath then
 * walks the tree by name or finds an inode by number. They are meant to be called in that order. A
 * failed lookup comes back as an empty NamedVolume, a null pointer or kNoSlot, and only OpenVolume
 * prints a message.
 */
#include "cli/export_lookup.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "storage/source_lists.h"
#include "volumes/fs_probes.h"

namespace ferrox::cli::exportlookup {

namespace {

bool IsExt(const PartitionRecord& record) { return record.fsName.rfind("EXT", 0) == 0; }

// Empty components vanish, so "/a//b/" gives "a" and "b", and "/" gives an empty list.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (const char ch : path) {
    if (ch == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(ch);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool NamesRecord(const PartitionRecord& record, const std::string& item) {
  return record.name == item || (!record.driveLetter.empty() && record.driveLetter == item);
}

}  // namespace

NamedVolume FindVolume(const std::string& text) {
  NamedVolume named;
  // The last comma splits the text, so a parent name may itself contain commas: "a,b,c" is item
  // "c" of "a,b". A text with a comma is never tried as a bare image path.
  const auto comma = text.rfind(',');
  if (comma != std::string::npos) {
    const std::string parent = text.substr(0, comma);
    const std::string item = text.substr(comma + 1);
    for (const auto& source : diskSources) {
      if (source.displayName() != parent) continue;
      for (const auto& partition : source.partitions) {
        if (NamesRecord(partition, item)) {
          named.partition = partition;
          return named;
        }
      }
    }
    for (const auto& pv : physicalVolumes) {
      if (pv.deviceName != parent) continue;
      for (const auto& lv : pv.logicalVolumes) {
        if (lv.name == item) {
          // This points into the global list, so the result is usable only while physicalVolumes
          // is unchanged. Partitions are copied and have no such limit.
          named.logicalVolume = &lv;
          return named;
        }
      }
      for (const auto& scanned : pv.scannedPartitions) {
        if (NamesRecord(scanned, item)) {
          named.partition = scanned;
          return named;
        }
      }
    }
    return named;
  }
  for (const auto& source : diskSources) {
    if (source.path != text && source.displayName() != text) continue;
    const PartitionRecord* only = nullptr;
    int count = 0;
    for (const auto& partition : source.partitions) {
      if (IsExt(partition)) {
        only = &partition;
        ++count;
      }
    }
    // Two or more EXT partitions are ambiguous and none is chosen. A source whose partitions are
    // all of other kinds also yields nothing, since the probe below is for sources without any
    // partition.
    if (count == 1) {
      named.partition = *only;
    } else if (source.partitions.empty()) {
      // A file system that covers the whole image.
      const std::string variant = ProbeExtByPath(source.path, 2);
      if (!variant.empty()) {
        PartitionRecord whole;
        whole.diskPath = source.path;
        whole.name = source.path;
        whole.fsName = variant;
        whole.typeByte = 0x83;
        // Division rounds down, so a trailing part of a sector is not counted: 1000000 bytes give
        // 1953 sectors.
        whole.sectorCount = source.sizeBytes / 512;
        named.partition = whole;
      }
    }
    return named;
  }
  return named;
}

std::unique_ptr<ExtVolume> OpenVolume(const CliContext& context, const NamedVolume& named, const std::string& text) {
  if (!named.found()) {
    std::fprintf(stderr, "ferrox: no EXT volume named %s\n", text.c_str());
    return nullptr;
  }
  auto volume = std::make_unique<ExtVolume>();
  // Set before the volume is opened, so the choice is in place when names are read for the tree.
  volume->utf8Names = context.options.names == "ansi" ? 0 : 1;
  if (named.partition) {
    if (!volume->ConfigureForPartition(*named.partition)) {
      std::fprintf(stderr, "ferrox: cannot open %s\n", text.c_str());
      return nullptr;
    }
    if (!volume->BuildTree()) {
      std::fprintf(stderr, "error: error\n");
      return nullptr;
    }
    return volume;
  }
  volume->logicalVolume = named.logicalVolume;
  if (volume->OpenLogicalVolume() != 0 || volume->roots.empty()) {
    std::fprintf(stderr, "ferrox: cannot open %s\n", text.c_str());
    return nullptr;
  }
  return volume;
}

std::uint32_t ResolvePath(const ExtVolume& volume, const std::string& path) {
  const InodeMap& map = volume.inodes;
  // A leading "@" always means an inode number. The whole rest must be digits that fit 32 bits, so
  // "@", "@12x" and "@4294967296" all give kNoSlot. A file really named "@12" is reached as
  // "/@12".
  if (!path.empty() && path[0] == '@') {
    std::uint32_t number = 0;
    const char* end = path.data() + path.size();
    const auto parsed = std::from_chars(path.data() + 1, end, number);
    if (parsed.ec != std::errc() || parsed.ptr != end) return kNoSlot;
    return map.Find(number);
  }
  if (volume.roots.empty()) return kNoSlot;
  auto parts = SplitPath(path);
  std::uint32_t slot = volume.roots.front();
  if (!parts.empty()) {
    static const std::pair<const char*, std::uint32_t> kScanRoots[] = {
        {"ScatteredRoot", 0}, {"JournalRoot", 3}, {"InodeRoot", 4}};
    bool atRoot = false;
    // Another root is matched before the children of the first one, so it hides a top-level folder
    // of the same name.
    for (const std::uint32_t root : volume.roots) {
      if (root != volume.roots.front() && map.Name(map.At(root)) == parts.front()) {
        slot = root;
        atRoot = true;
        break;
      }
    }
    for (const auto& [name, key] : kScanRoots) {
      if (atRoot || parts.front() != name) continue;
      const std::uint32_t found = map.Find(key);
      // The name is compared as well as the key, so a node that has the number but another name is
      // not taken for the scan root.
      if (found != kNoSlot && map.Name(map.At(found)) == name) {
        slot = found;
        atRoot = true;
      }
    }
    // The component that chose the root is used up; left in, it would be searched for among that
    // root's children.
    if (atRoot) parts.erase(parts.begin());
  }
  for (const auto& part : parts) {
    std::uint32_t next = kNoSlot;
    // The first sibling with the name wins when there are duplicates. "." and ".." are compared
    // like other names.
    for (std::uint32_t s = map.At(slot).firstChild; s != kNoSlot; s = map.At(s).nextSibling) {
      if (map.Name(map.At(s)) == part) {
        next = s;
        break;
      }
    }
    if (next == kNoSlot) return kNoSlot;
    slot = next;
  }
  return slot;
}

}  // namespace ferrox::cli::exportlookup
