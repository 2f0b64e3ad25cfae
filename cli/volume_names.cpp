/*
 * Turns the device tree into the EXT volume names a command accepts, and explains a failed lookup
 * with them. ExtVolumeNames descends from the top-level nodes and keeps a node's name only if
 * looking that name up leads to an EXT volume. FindNamedVolumeOrComplain builds that list only
 * once its own lookup has found nothing.
 */
#include "cli/volume_names.h"

#include <cstdio>

#include "cli/nearest_name.h"
#include "cli/node_lookup.h"
#include "storage/text_format.h"
#include "volumes/ext_open_rule.h"

namespace ferrox::cli {
namespace {

// A logical volume counts as soon as the lookup finds it; a partition must also pass
// OpensAsExtVolume.
bool IsExtVolumeName(SourceLists& lists, const std::string& name) {
  const NamedExtVolume named = FindNamedVolume(lists, name);
  return named.logicalVolume || (named.partition && OpensAsExtVolume(*named.partition));
}

// Appends names depth first, a node before what lies below it. `parent` itself is not tested, and
// nodes of other kinds are still descended into.
void CollectBelow(SourceLists& lists, const TreeListModel& tree, const TreeListItem* parent,
                  std::vector<std::string>& names) {
  for (const TreeListItem* node : tree.Children(parent)) {
    const DeviceNodeKind kind = tree.GetDeviceKind(node);
    if (kind == DeviceNodeKind::kPartition || kind == DeviceNodeKind::kScanFind ||
        kind == DeviceNodeKind::kLogicalVolume) {
      const std::string name = DeviceNodeName(tree, node);
      if (IsExtVolumeName(lists, name)) names.push_back(name);
    }
    CollectBelow(lists, tree, node, names);
  }
}

}  // namespace

std::vector<std::string> ExtVolumeNames(SourceLists& lists, const TreeListModel& tree, const std::string* source) {
  std::vector<std::string> names;
  for (const TreeListItem* top : tree.Children(nullptr)) {
    if (source && tree.GetItemText(top) != *source) continue;
    CollectBelow(lists, tree, top, names);
  }
  return names;
}

NamedExtVolume FindNamedVolumeOrComplain(CliContext& context, const std::string& text) {
  const NamedExtVolume named = FindNamedVolume(context.lists, text);
  if (named.found()) return named;
  const std::string shown = EscapeInvalidUtf8(text);
  for (const TreeListItem* top : context.deviceModel.Children(nullptr)) {
    if (context.deviceModel.GetDeviceKind(top) != DeviceNodeKind::kSource ||
        context.deviceModel.GetItemText(top) != text) {
      continue;
    }
    const auto names = ExtVolumeNames(context.lists, context.deviceModel, &text);
    if (names.empty()) {
      std::fprintf(stderr, "ferrox: %s holds no EXT file system\n", shown.c_str());
    } else {
      std::fprintf(stderr, "ferrox: %s holds %zu EXT file systems; name one: %s\n", shown.c_str(), names.size(),
                   EscapeInvalidUtf8(JoinNames(names)).c_str());
    }
    // The first source with this text settles the message, so the list of all loaded volumes is
    // not printed as well.
    return named;
  }
  const auto names = ExtVolumeNames(context.lists, context.deviceModel);
  if (names.empty()) {
    std::fprintf(stderr, "ferrox: no EXT volume named %s; no EXT volume is loaded\n", shown.c_str());
  } else {
    std::fprintf(stderr, "ferrox: no EXT volume named %s; the EXT volumes are: %s\n", shown.c_str(),
                 EscapeInvalidUtf8(JoinNames(names)).c_str());
  }
  return named;
}

}  // namespace ferrox::cli
