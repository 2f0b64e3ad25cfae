#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "present/device_tree.h"
#include "present/tree_list_model.h"
#include "storage/source_lists.h"

namespace ferrox::cli {

// Exit statuses of the command contract.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Stopped by Ctrl-C or SIGTERM, after printing what was done.
inline constexpr int kExitStopped = 130;

// The global options, shared by every command.
struct CliOptions {
  std::vector<std::string> images;
  bool noDrives = false;
  std::string names = "utf8";
  std::string codepage = "GBK";
  std::vector<std::string> findPartitions;
  std::vector<std::string> regions;
  bool json = false;
  bool quiet = false;
  bool noHeader = false;
};

// Where a command writes its rows: stdout, as text or as JSON lines.
struct CliContext {
  CliOptions options;
  std::FILE* out = stdout;
  // The sources this run opened, owned by the run.
  SourceLists lists;
  // The disk view's tree over them, built the way the GUI builds it before
  // any command runs; commands name nodes by its texts.
  TreeListModel deviceModel;
  DeviceTree deviceTree{deviceModel, lists};
  int exitStatus = kExitDone;
  // Set by the chosen command's parse callback; run once the sources named
  // by the global options are open.
  std::function<void()> action;

  void PrintLine(const std::string& line) const {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
  }
  // The header line of a text table (not in JSON, nor with --no-header).
  void PrintHeader(const std::string& line) const {
    if (!options.json && !options.noHeader) PrintLine(line);
  }
};

// A tree built from what could be read, with blocks that could not or
// entries cut for naming a folder above them: its message has been shown,
// and the command is done only in part.
inline void NoteIncompleteTree(CliContext& context, const ExtVolume* volume) {
  if (volume && (volume->treeUnreadableBlocks() != 0 || volume->treeCycleEntries() != 0)) {
    context.exitStatus = kExitFailed;
  }
}

}  // namespace ferrox::cli
