/*
 * Finds a node's slot from text. A path starting with @ is looked up by number; any other is split
 * at slashes and walked by name, first choosing the root and then matching one component per level
 * in the child lists.
 */
#include "extfs/node_path.h"

#include <utility>
#include <vector>

namespace ferrox {

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char ch : path) {
    if (ch == '/') {
      // Empty components are dropped: "/a//b/" gives a and b, and "/" gives none, which resolves
      // to the first root.
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(ch);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

std::uint32_t ResolveNodePath(const ExtVolume& volume, const std::string& path) {
  const InodeMap& map = volume.tree().inodes;
  if (!path.empty() && path[0] == '@') {
    try {
      // stoul throws when no number follows or it is out of range; both end as kNoSlot.
      return map.Find(static_cast<std::uint32_t>(std::stoul(path.substr(1))));
    } catch (...) {
      return kNoSlot;
    }
  }
  return ResolveNodeNames(volume, SplitPath(path));
}

std::uint32_t ResolveNodeNames(const ExtVolume& volume, std::vector<std::string> parts) {
  const InodeMap& map = volume.tree().inodes;
  if (volume.tree().roots.empty()) return kNoSlot;
  std::uint32_t slot = volume.tree().roots.front();
  if (!parts.empty()) {
    // Another root named by the first component.
    static const std::pair<const char*, std::uint32_t> kScanRoots[] = {
        {"ScatteredRoot", 0}, {"JournalRoot", 3}, {"InodeRoot", 4}};
    bool atRoot = false;
    for (std::uint32_t root : volume.tree().roots) {
      if (map.Name(map.At(root)) == parts.front() && root != volume.tree().roots.front()) {
        slot = root;
        atRoot = true;
        break;
      }
    }
    for (const auto& [name, key] : kScanRoots) {
      if (atRoot || parts.front() != name) continue;
      const std::uint32_t found = map.Find(key);
      // The name is checked besides the key, so another node stored under that number is not taken
      // for a scan root.
      if (found != kNoSlot && map.Name(map.At(found)) == name) {
        slot = found;
        atRoot = true;
      }
    }
    // The component that chose the root is used up; otherwise it is searched among the first
    // root's children.
    if (atRoot) parts.erase(parts.begin());
  }
  for (const auto& part : parts) {
    std::uint32_t next = kNoSlot;
    // Among siblings of the same name the first in the list wins.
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

}  // namespace ferrox
