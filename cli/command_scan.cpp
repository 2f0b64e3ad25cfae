#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/scan_journal.h"
#include "cli/volume_lookup.h"

namespace ferrox::cli {

void AddScanCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("scan", "run a recovery scan and list what it found");
  auto kind = std::make_shared<std::string>();
  auto volumeName = std::make_shared<std::string>();
  command->add_option("KIND", *kind, "journal")->required()->check(CLI::IsMember({"journal"}));
  command->add_option("VOLUME", *volumeName, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->callback([&context, kind, volumeName] {
    context.action = [&context, kind, volumeName] {
      auto volume = OpenNamedVolume(context, *volumeName);
      if (!volume) {
        context.exitStatus = kExitFailed;
        return;
      }
      NoteIncompleteTree(context, volume.get());
      const int status = ScanJournalCommand(context, *volume);
      if (status != kExitDone) context.exitStatus = status;
    };
  });
}

}  // namespace ferrox::cli
