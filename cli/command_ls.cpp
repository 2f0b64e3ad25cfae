#include <string>

#include "cli/commands.h"
#include "cli/node_rows.h"
#include "cli/volume_lookup.h"

namespace ferrox::cli {

void AddLsCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("ls", "list the entries of a directory");
  auto volumeName = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>("/");
  auto recursive = std::make_shared<bool>(false);
  command->add_option("VOLUME", *volumeName, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->add_option("PATH", *path, "directory inside the volume (default /)");
  command->add_flag("-r", *recursive, "walk subdirectories and print full paths");
  command->callback([&context, volumeName, path, recursive] {
    context.action = [&context, volumeName, path, recursive] {
      auto volume = OpenNamedVolume(context, *volumeName);
      NoteIncompleteTree(context, volume.get());
      const std::uint32_t slot = volume ? ResolveNodePathOrComplain(*volume, *path) : kNoSlot;
      if (slot == kNoSlot) {
        context.exitStatus = kExitFailed;
        return;
      }
      const FileNode& node = volume->nodes().At(slot);
      PrintNodeRowsHeader(context, *recursive);
      if (!IsDirectoryKind(node.kind)) {
        PrintNodeRow(context, *volume, node, *path, *recursive);
        return;
      }
      PrintDirectoryRows(context, *volume, slot, *path, *recursive);
    };
  });
}

}  // namespace ferrox::cli
