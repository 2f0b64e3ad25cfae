#pragma once

#include <CLI/CLI.hpp>

#include "cli/cli_context.h"

namespace ferrox::cli {

// Each command adds its subcommand to the app. Its parse callback stores the
// work in context.action, which main runs after opening the sources; the
// work records its exit status in the context.
void AddDevicesCommand(CLI::App& app, CliContext& context);
void AddInfoCommand(CLI::App& app, CliContext& context);
void AddLsCommand(CLI::App& app, CliContext& context);
void AddStatCommand(CLI::App& app, CliContext& context);
void AddRecoverCommand(CLI::App& app, CliContext& context);
void AddExtractInodesCommand(CLI::App& app, CliContext& context);
void AddFreespaceCommand(CLI::App& app, CliContext& context);
void AddFindPartitionsCommand(CLI::App& app, CliContext& context);
void AddImageCommand(CLI::App& app, CliContext& context);
void AddPtableCommand(CLI::App& app, CliContext& context);
void AddScanCommand(CLI::App& app, CliContext& context);
void AddUndeleteCommand(CLI::App& app, CliContext& context);

}  // namespace ferrox::cli
