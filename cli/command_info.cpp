#include <cstdio>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/nearest_name.h"
#include "cli/node_lookup.h"
#include "present/information_rows.h"
#include "storage/text_format.h"

namespace ferrox::cli {
namespace {

// The stable English key of an information row, for --json.
std::string_view InformationKey(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"驱动类型", "drive_type"}, {"名称", "name"},           {"系统对象", "system_object"},
      {"大小", "size"},           {"扇区大小", "sector_size"}, {"起始地址", "start"},
      {"分区大小", "partition_size"},
  };
  for (const auto& [shown, key] : kKeys) {
    if (shown == name) return key;
  }
  return "other";
}

void RunInfo(CliContext& context, const std::string& name) {
  const TreeListModel& tree = context.deviceModel;
  const TreeListItem* item = FindDeviceNode(tree, name);
  if (!item) {
    std::vector<std::string> names;
    for (const TreeListItem* top : tree.Children(nullptr)) {
      names.push_back(DeviceNodeName(tree, top));
      for (const TreeListItem* child : tree.Children(top)) names.push_back(DeviceNodeName(tree, child));
    }
    const std::string nearest = NearestName(name, names);
    std::fprintf(stderr, "ferrox: no device-tree node named %s; %s\n", EscapeInvalidUtf8(name).c_str(),
                 names.empty() ? "the tree is empty"
                 : nearest.empty()
                     ? ("the nodes are: " + EscapeInvalidUtf8(JoinNames(names))).c_str()
                     : ("did you mean " + EscapeInvalidUtf8(nearest) + "?").c_str());
    context.exitStatus = kExitFailed;
    return;
  }
  const auto rows = InformationRows(context.lists, tree, item);
  if (rows.empty()) {
    // The LVM node groups the physical volumes; it has no facts of its own.
    std::fprintf(stderr, "ferrox: %s has no information rows; name one of its physical or logical volumes\n",
                 EscapeInvalidUtf8(name).c_str());
    context.exitStatus = kExitFailed;
    return;
  }
  context.PrintHeader("Name\tValue");
  for (const auto& row : rows) {
    if (context.options.json) {
      context.PrintLine(
          JsonObject().Add("key", InformationKey(row.name)).Add("name", row.name).Add("value", row.value).str());
    } else {
      context.PrintLine(EscapeInvalidUtf8(row.name) + "\t" + EscapeInvalidUtf8(row.value));
    }
  }
}

}  // namespace

void AddInfoCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("info", "print the information list of a device-tree node");
  auto node = std::make_shared<std::string>();
  command->add_option("NODE", *node, "DISK, DISK,PARTITION, LVM,PVNAME or PVNAME,LVNAME")->required();
  command->callback([&context, node] { context.action = [&context, node] { RunInfo(context, *node); }; });
}

}  // namespace ferrox::cli
