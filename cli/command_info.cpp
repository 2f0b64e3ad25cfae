#include <cstdio>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/node_lookup.h"
#include "present/information_rows.h"
#include "storage/text_format.h"

namespace ferrox::cli {

void AddInfoCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("info", "print the information list of a device-tree node");
  auto node = std::make_shared<std::string>();
  command->add_option("NODE", *node, "DISK, DISK,PARTITION, LVM,PVNAME or PVNAME,LVNAME")->required();
  command->callback([&context, node] {
    context.action = [&context, node] {
      const TreeListItem* item = FindDeviceNode(context.deviceModel, *node);
      if (!item) {
        std::fprintf(stderr, "ferrox: no device-tree node named %s\n", EscapeInvalidUtf8(*node).c_str());
        context.exitStatus = kExitFailed;
        return;
      }
      for (const auto& row : InformationRows(context.lists, context.deviceModel, item)) {
        if (context.options.json) {
          context.PrintLine(JsonObject().Add("name", row.name).Add("value", row.value).str());
        } else {
          context.PrintLine(EscapeInvalidUtf8(row.name) + "\t" + EscapeInvalidUtf8(row.value));
        }
      }
    };
  });
}

}  // namespace ferrox::cli
