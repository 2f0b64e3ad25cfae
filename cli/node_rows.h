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

// The header line of the rows below (text only, not with --no-header): the
// file list's column texts, "Path" first for full paths.
void PrintNodeRowsHeader(const CliContext& context, bool fullPath);

// One row of the file list's columns (Name, Attribute, size, create time,
// File inode number) for `node`, or its JSON object; the full path instead
// of the name with `fullPath`. `path` is as typed (names in their escaped
// forms, see name_text.h); in text a name shows escaped, a symbolic link as
// "name -> target" (JSON "symlink").
void PrintNodeRow(const CliContext& context, ExtVolume& volume, const FileNode& node, const std::string& path,
                  bool fullPath, const RowExtras& extras = {});

// The children of `slot` in children order; with `recursive`, each
// folder's entries follow its own row and full paths are printed below
// `base` (as typed). Ctrl-C while it runs ends it after a whole row: that
// says so on stderr, sets the exit status 130 and returns false.
bool PrintDirectoryRows(CliContext& context, ExtVolume& volume, std::uint32_t slot, const std::string& base,
                        bool recursive, const RowExtras& extras = {});

}  // namespace ferrox::cli
