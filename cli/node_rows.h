#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/cli_context.h"
#include "cli/json_writer.h"
#include "extfs/ext_volume.h"

namespace ferrox::cli {

// Adds what a front end knows beside a node to its row: fields to the JSON
// object, tab-separated columns to the text line.
using RowExtras = std::function<void(const FileNode& node, JsonObject& json, std::string& text)>;

// One row of the file list's columns (Name, Attribute, size, create time,
// File inode number) for `node`, or its JSON object; the full path instead
// of the name with `fullPath`.
void PrintNodeRow(const CliContext& context, const ExtVolume& volume, const FileNode& node, const std::string& path,
                  bool fullPath, const RowExtras& extras = {});

// The children of `slot` in children order; with `recursive`, each
// folder's entries follow its own row and full paths are printed.
void PrintDirectoryRows(const CliContext& context, const ExtVolume& volume, std::uint32_t slot,
                        const std::string& base, bool recursive, const RowExtras& extras = {});

}  // namespace ferrox::cli
