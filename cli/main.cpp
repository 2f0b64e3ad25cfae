#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "cli/find_partitions.h"
#include "cli/interrupt.h"
#include "cli/nearest_name.h"
#include "cli/progress_bar.h"
#include "cli/region_option.h"
#include "present/device_tree.h"
#include "storage/text_format.h"
#include "volumes/source_open.h"

namespace {

using ferrox::cli::CliContext;
using ferrox::cli::InstallInterruptHandlers;
using ferrox::cli::JoinNames;
using ferrox::cli::NearestName;

// Builds the device tree the way the GUI does: the machine's drives are
// enumerated and the tree filled from the lists, then each image is opened
// in the order given through the open-image command, whose refusals show
// their own message.
bool OpenSources(CliContext& context) {
  using Outcome = ferrox::DeviceTree::OpenImageOutcome;
  if (!context.options.noDrives) ferrox::EnumerateDrives(context.lists);
  context.deviceTree.CreateColumns();
  context.deviceTree.PopulateDeviceTree();
  bool allOpened = true;
  for (const auto& image : context.options.images) {
    const Outcome outcome = context.deviceTree.OpenImageWithOutcome(image);
    if (outcome == Outcome::kNotOpened) {
      std::fprintf(stderr, "ferrox: cannot open image %s\n", ferrox::EscapeInvalidUtf8(image).c_str());
    }
    if (outcome != Outcome::kAdded) allOpened = false;
  }
  return allOpened;
}

// The global options that take a value, as the command search skips them.
bool TakesValue(std::string_view option) {
  for (const char* name : {"--image", "--names", "--codepage", "--find-partitions", "--region"}) {
    if (option == name) return true;
  }
  return false;
}

// Finds the command word before the parser sees the line: none given
// prints the usage on stderr (exit 2), a word that is no command says so
// with the nearest command or the list of them. 0: let the parser go on.
int CheckCommandWord(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.push_back(command->get_name());
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h" || word == "--version") return 0;
    if (word.starts_with("-")) {
      if (TakesValue(word)) ++i;
      continue;
    }
    for (const auto& command : commands) {
      if (command == word) return 0;
    }
    const std::string nearest = NearestName(word, commands);
    if (!nearest.empty()) {
      std::fprintf(stderr, "ferrox: no command %s; did you mean %s?\n", std::string(word).c_str(), nearest.c_str());
    } else {
      std::fprintf(stderr, "ferrox: no command %s; the commands are %s\n", std::string(word).c_str(),
                   JoinNames(commands).c_str());
    }
    return ferrox::cli::kExitUsage;
  }
  std::fputs(app.help().c_str(), stderr);
  return ferrox::cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  ferrox::cli::StderrMessages messages;
  ferrox::SetNotifier(&messages);
  CliContext context;
  auto& options = context.options;

  CLI::App app{"ferrox: data-recovery workbench for disks with Linux file systems"};
  app.name("ferrox");
  app.require_subcommand(1);
  app.add_option("--image", options.images, "open an image file (repeatable)")->take_all()->expected(1);
  app.add_flag("--no-drives", options.noDrives, "do not enumerate the physical drives");
  app.add_option("--names", options.names, "how file names are read")->check(CLI::IsMember({"utf8", "ansi"}));
  app.add_option("--codepage", options.codepage, "legacy code page behind ansi names");
  app.add_option("--find-partitions", options.findPartitions, "run the lost-partition scan on SOURCE first");
  app.add_option("--region", options.regions, "create a region DISK:START:SIZE first");
  app.add_flag("--json", options.json, "machine output: one JSON object per line");
  app.add_flag("--quiet", options.quiet, "no progress bar");
  app.add_flag("--no-header", options.noHeader, "text tables without their header line");
  app.set_version_flag("--version", "ferrox " FERROX_VERSION);

  ferrox::cli::AddDevicesCommand(app, context);
  ferrox::cli::AddInfoCommand(app, context);
  ferrox::cli::AddLsCommand(app, context);
  ferrox::cli::AddStatCommand(app, context);
  ferrox::cli::AddScanCommand(app, context);
  ferrox::cli::AddUndeleteCommand(app, context);
  ferrox::cli::AddRecoverCommand(app, context);
  ferrox::cli::AddExtractInodesCommand(app, context);
  ferrox::cli::AddFreespaceCommand(app, context);
  ferrox::cli::AddFindPartitionsCommand(app, context);
  ferrox::cli::AddImageCommand(app, context);
  ferrox::cli::AddPtableCommand(app, context);

  if (const int status = CheckCommandWord(app, argc, argv); status != 0) return status;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : ferrox::cli::kExitUsage;
  }
  if (!ferrox::SetLegacyCodePage(options.codepage)) {
    std::fprintf(stderr, "ferrox: unknown code page %s\n", options.codepage.c_str());
    return ferrox::cli::kExitUsage;
  }
  InstallInterruptHandlers();
  if (!OpenSources(context)) context.exitStatus = ferrox::cli::kExitFailed;
  // Regions first: a lost-partition scan given after them may then be run
  // on a region's stretch of its disk too.
  for (const auto& region : options.regions) {
    if (!ferrox::cli::CreateRegionOption(context, region)) return ferrox::cli::kExitFailed;
  }
  if (!ferrox::cli::RunFindPartitionsOptions(context)) return context.exitStatus;
  if (context.action && !ferrox::cli::Interrupted()) {
    context.action();
  } else if (ferrox::cli::Interrupted()) {
    std::fprintf(stderr, "ferrox: stopped before the command ran\n");
  }
  if (ferrox::cli::Interrupted()) {
    std::fflush(stdout);
    return ferrox::cli::kExitStopped;
  }
  return context.exitStatus;
}
