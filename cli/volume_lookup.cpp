#include "cli/volume_lookup.h"

#include <cstdio>
#include <vector>

#include "cli/progress_bar.h"
#include "extfs/volume_open.h"
#include "storage/source_lists.h"
#include "volumes/ext_open_rule.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox::cli {

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char ch : path) {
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

}  // namespace

NamedExtVolume FindNamedVolume(const std::string& text) {
  NamedExtVolume named;
  const auto comma = text.rfind(',');
  if (comma != std::string::npos) {
    // The same lookup the workbench does for a tree item: partitions and
    // scanned partitions first, then logical volumes.
    const std::string parent = text.substr(0, comma);
    const std::string item = text.substr(comma + 1);
    for (const bool logicalVolumeMode : {false, true}) {
      const NamedVolume found = FindVolumeByNames(parent, item, logicalVolumeMode);
      if (const auto* partition = std::get_if<PartitionRecord*>(&found)) {
        named.partition = *partition;
        return named;
      }
      if (const auto* volume = std::get_if<LvmLogicalVolume*>(&found)) {
        named.logicalVolume = *volume;
        return named;
      }
    }
    return named;
  }
  for (const auto& source : diskSources) {
    if (source.path != text && source.displayName() != text) continue;
    const PartitionRecord* only = nullptr;
    int count = 0;
    for (const auto& partition : source.partitions) {
      if (OpensAsExtVolume(partition)) {
        only = &partition;
        ++count;
      }
    }
    if (count == 1) named.partition = only;
    return named;
  }
  return named;
}

std::unique_ptr<ExtVolume> OpenNamedVolume(const CliContext& context, const std::string& text) {
  const NamedExtVolume named = FindNamedVolume(text);
  if (!named.found()) {
    std::fprintf(stderr, "ferrox: no EXT volume named %s\n", text.c_str());
    return nullptr;
  }
  auto volume = std::make_unique<ExtVolume>();
  volume->utf8Names = context.options.names == "ansi" ? 0 : 1;
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  volume->progress = &sink;
  const bool opened = OpenExtVolume(*volume, ExtVolumeTarget{named.partition, named.logicalVolume});
  volume->progress = nullptr;
  if (!opened) {
    if (named.partition && !volume->device) std::fprintf(stderr, "ferrox: cannot open %s\n", text.c_str());
    return nullptr;
  }
  return volume;
}

std::uint32_t ResolveNodePath(const ExtVolume& volume, const std::string& path) {
  const InodeMap& map = volume.inodes;
  if (!path.empty() && path[0] == '@') {
    try {
      return map.Find(static_cast<std::uint32_t>(std::stoul(path.substr(1))));
    } catch (...) {
      return kNoSlot;
    }
  }
  if (volume.roots.empty()) return kNoSlot;
  auto parts = SplitPath(path);
  std::uint32_t slot = volume.roots.front();
  if (!parts.empty()) {
    // Another root named by the first component.
    static const std::pair<const char*, std::uint32_t> kScanRoots[] = {
        {"ScatteredRoot", 0}, {"JournalRoot", 3}, {"InodeRoot", 4}};
    bool atRoot = false;
    for (std::uint32_t root : volume.roots) {
      if (map.Name(map.At(root)) == parts.front() && root != volume.roots.front()) {
        slot = root;
        atRoot = true;
        break;
      }
    }
    for (const auto& [name, key] : kScanRoots) {
      if (atRoot || parts.front() != name) continue;
      const std::uint32_t found = map.Find(key);
      if (found != kNoSlot && map.Name(map.At(found)) == name) {
        slot = found;
        atRoot = true;
      }
    }
    if (atRoot) parts.erase(parts.begin());
  }
  for (const auto& part : parts) {
    std::uint32_t next = kNoSlot;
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

std::uint32_t ResolveNodePathOrComplain(const ExtVolume& volume, const std::string& path) {
  const std::uint32_t slot = ResolveNodePath(volume, path);
  if (slot == kNoSlot) std::fprintf(stderr, "ferrox: no such path %s\n", path.c_str());
  return slot;
}

}  // namespace ferrox::cli
