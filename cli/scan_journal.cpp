#include "cli/scan_journal.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "cli/name_text.h"
#include "cli/node_rows.h"
#include "cli/volume_scan_run.h"
#include "scans/scan_roots.h"
#include "scans/undelete/scan_find_reuse.h"

namespace ferrox::cli {

bool RunJournalScan(CliContext& context, ExtVolume& volume, JournalScanSummary& summary) {
  // The scan keeps its own stopped state in the summary.
  const bool ran = RunVolumeScan(context, volume, [&] { return ScanJournal(volume, &summary); }, nullptr);
  if (!ran) {
    std::fprintf(stderr, "ferrox: the volume has no journal\n");
    return false;
  }
  if (summary.superblockUnreadable) {
    std::fprintf(stderr, "ferrox: the journal's superblock could not be read; nothing read\n");
  } else if (!summary.journalValid) {
    std::fprintf(stderr, "ferrox: the journal's superblock is not valid; nothing read\n");
  }
  std::fprintf(stderr, "%s\n", JournalScanEndText(summary).c_str());
  return true;
}

void PrintJournalRows(CliContext& context, ExtVolume& volume, const JournalScanSummary& summary) {
  const InodeMap& map = volume.nodes();
  const std::uint32_t root = map.Find(kJournalRootKey);
  if (root == kNoSlot) return;
  const auto reuse = JournalFindReuse(volume, summary);
  for (std::uint32_t slot = map.At(root).firstChild; slot != kNoSlot; slot = map.At(slot).nextSibling) {
    const auto original = summary.originalPaths.find(slot);
    const auto reused = reuse.find(slot);
    const RowExtras extras = [&](const FileNode&, JsonObject& json, std::string& text) {
      if (context.options.json && original != summary.originalPaths.end()) json.Add("original_path", original->second);
      if (reused == reuse.end()) return;
      json.Add("blocks_reused", reused->second.blocksReused);
      text += "\t" + std::to_string(reused->second.blocksReused) + "/" + std::to_string(reused->second.blocksTotal) +
              " blocks reused";
    };
    PrintNodeRow(context, volume, map.At(slot), "/JournalRoot/" + NameText(map.Name(map.At(slot))), true, extras);
  }
}

const ExportFolder* OriginalPathWriter::FolderFor(const std::string& path) {
  // "/a/b": folder "a", then "b" in it; made once and reused.
  if (path.empty()) return &out_;
  const auto found = folders_.find(path);
  if (found != folders_.end()) return found->second.get();
  const std::size_t slash = path.rfind('/');
  const ExportFolder* parent = FolderFor(path.substr(0, slash == std::string::npos ? 0 : slash));
  // A full output (or a stop) takes no more folders.
  if (parent == nullptr || exporter_.StopRequested()) return nullptr;
  std::string treeName;
  std::string used;
  auto made = parent->CreateChildFolder(path.substr(slash + 1), &treeName, &used);
  if (!made) return nullptr;
  auto& slot = folders_[path];
  slot = std::make_unique<ExportFolder>(std::move(*made));
  return slot.get();
}

bool OriginalPathWriter::Write(std::uint32_t slot) {
  const InodeMap& map = volume_.nodes();
  const FileNode& node = map.At(slot);
  if (node.origin != kOriginJournal) return false;
  if (IsDirectoryKind(node.kind)) {
    // The root: each find by its own path; the rest under the root's folder.
    std::vector<std::uint32_t> rest;
    for (std::uint32_t child = node.firstChild; child != kNoSlot; child = map.At(child).nextSibling) {
      if (!Write(child)) rest.push_back(child);
    }
    if (rest.empty()) return true;
    const ExportFolder* folder = FolderFor("/" + std::string(map.Name(node)));
    if (folder == nullptr) return true;
    for (const std::uint32_t child : rest) exporter_.ExportEntry(child, *folder);
    return true;
  }
  const auto path = summary_.originalPaths.find(slot);
  if (path == summary_.originalPaths.end()) return false;
  const std::size_t slash = path->second.rfind('/');
  const ExportFolder* folder = FolderFor(path->second.substr(0, slash == std::string::npos ? 0 : slash));
  if (folder == nullptr) return false;
  exporter_.ExportEntry(slot, *folder);
  return true;
}

}  // namespace ferrox::cli
