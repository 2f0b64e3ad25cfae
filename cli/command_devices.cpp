/*
 * Registers the subcommand that prints the device tree, one node per line. Parsing only stores an
 * action; when run, it collects rows from the source lists and the tree model and writes each as a
 * JSON object or as tab-separated text.
 */
#include "cli/commands.h"
#include "cli/device_rows.h"
#include "cli/find_partitions.h"
#include "cli/json_writer.h"
#include "storage/text_format.h"

namespace ferrox::cli {

void AddDevicesCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("devices", "print the device tree");
  command->callback([&context] {
    context.action = [&context] {
      context.PrintHeader(DeviceHeader(context.deviceModel));
      for (const auto& row : CollectDeviceRows(context.lists, context.deviceModel)) {
        if (context.options.json) {
          std::vector<std::string> columns(row.columns.begin(), row.columns.end());
          JsonObject object;
          object.Add("depth", row.depth).Add("columns", columns).Add("kind", row.kind);
          if (row.sizeBytes) object.Add("size_bytes", *row.sizeBytes);
          if (row.startSector) object.Add("start_sector", *row.startSector);
          // Null for a node that is no scan find, so such a row never gets the truncated mark.
          const PartitionRecord* find = ScanFindOfNode(context.lists, context.deviceModel, row.node);
          if (find && find->scanTruncated) object.AddTrue("truncated");
          context.PrintLine(object.str());
          continue;
        }
        // Two spaces per level: a node at depth 2 starts after four spaces.
        std::string line(static_cast<std::size_t>(row.depth) * 2, ' ');
        for (std::size_t i = 0; i < row.columns.size(); ++i) {
          if (i) line += '\t';
          line += EscapeInvalidUtf8(row.columns[i]);
        }
        context.PrintLine(line);
      }
    };
  });
}

}  // namespace ferrox::cli
