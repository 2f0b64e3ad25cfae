#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/inode_stat.h"
#include "cli/json_writer.h"
#include "cli/volume_lookup.h"
#include "present/statistics_text.h"

namespace ferrox::cli {

void AddStatCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("stat", "the statistics text of a node");
  auto volumeName = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  command->add_option("VOLUME", *volumeName, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->add_option("PATH", *path, "node inside the volume")->required();
  command->callback([&context, volumeName, path] {
    context.action = [&context, volumeName, path] {
      auto volume = OpenNamedVolume(context, *volumeName);
      NoteIncompleteTree(context, volume.get());
      const std::uint32_t slot = volume ? ResolveNodePathOrComplain(*volume, *path) : kNoSlot;
      if (slot == kNoSlot) {
        context.exitStatus = kExitFailed;
        return;
      }
      const InodeMap& nodes = volume->nodes();
      const FileNode& node = nodes.At(slot);
      // Where the node's subtree lost something, the text says how many
      // blocks the tree build could not read.
      const SubtreeStats stats =
          volume->SubtreeTotals(static_cast<NodeOrigin>(node.origin), node.inodeNumber, nodes.Name(node));
      const std::string text = StatisticsText(stats.bytes, stats.dirs, stats.files, stats.unreadableBlocks);
      const auto inode = DescribeInode(*volume, node);
      if (context.options.json) {
        JsonObject row;
        row.Add("statistics", text)
            .Add("bytes", stats.bytes)
            .Add("dirs", stats.dirs)
            .Add("files", stats.files)
            .Add("unreadable_blocks", stats.unreadableBlocks);
        if (inode) row.Add("inode", inode->json);
        context.PrintLine(row.str());
      } else {
        context.PrintLine(text);
        if (inode) {
          for (const auto& line : inode->lines) context.PrintLine(line);
        }
      }
    };
  });
}

}  // namespace ferrox::cli
