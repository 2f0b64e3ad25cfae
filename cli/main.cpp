#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "storage/text_format.h"
#include "volumes/source_open.h"

namespace {

using ferrox::cli::CliContext;

// Opens what the global options name, in the order the GUI would: the
// machine's drives first, then the images in the order given.
bool OpenSources(const CliContext& context) {
  if (!context.options.noDrives) ferrox::EnumerateDrives();
  bool allOpened = true;
  for (const auto& image : context.options.images) {
    if (!ferrox::OpenImage(image)) {
      std::fprintf(stderr, "ferrox: cannot open image %s\n", image.c_str());
      allOpened = false;
    }
  }
  return allOpened;
}

}  // namespace

int main(int argc, char** argv) {
  CliContext context;
  auto& options = context.options;

  CLI::App app{"ferrox: data-recovery workbench for disks with Linux file systems"};
  app.require_subcommand(1);
  app.add_option("--image", options.images, "open an image file (repeatable)")->take_all()->expected(1);
  app.add_flag("--no-drives", options.noDrives, "do not enumerate the physical drives");
  app.add_option("--names", options.names, "how file names are read")->check(CLI::IsMember({"utf8", "ansi"}));
  app.add_option("--codepage", options.codepage, "legacy code page behind ansi names");
  app.add_option("--find-partitions", options.findPartitions, "run the lost-partition scan on SOURCE first");
  app.add_option("--region", options.regions, "create a region DISK:START:SIZE first");
  app.add_flag("--json", options.json, "machine output: one JSON object per line");
  app.add_flag("--quiet", options.quiet, "no progress bar");

  ferrox::cli::AddDevicesCommand(app, context);
  ferrox::cli::AddRecoverCommand(app, context);
  ferrox::cli::AddExtractInodesCommand(app, context);
  ferrox::cli::AddFreespaceCommand(app, context);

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
  if (!options.findPartitions.empty() || !options.regions.empty()) {
    std::fprintf(stderr, "ferrox: --find-partitions and --region are not available in this version\n");
    return ferrox::cli::kExitFailed;
  }
  if (!OpenSources(context)) context.exitStatus = ferrox::cli::kExitFailed;
  if (context.action) context.action();
  return context.exitStatus;
}
