#include "cli/scan_journal.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/name_text.h"
#include "cli/node_names.h"
#include "cli/progress_bar.h"
#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

constexpr std::uint32_t kJournalRootKey = 3;

}  // namespace

bool RunJournalScan(CliContext& context, ExtVolume& volume, JournalScanSummary& summary) {
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  ProgressSink* before = volume.progressSink();
  volume.SetProgress(&sink);
  bool ran = false;
  {
    // Ctrl-C stops the scan; what it found until then is listed.
    StopOnInterrupt stopOnInterrupt(sink);
    ran = ScanJournal(volume, &summary);
  }
  volume.SetProgress(before);
  EndProgressLine();
  if (!ran) {
    std::fprintf(stderr, "ferrox: the volume has no journal\n");
    return false;
  }
  if (!summary.journalValid) std::fprintf(stderr, "ferrox: the journal's superblock is not valid; nothing read\n");
  std::fprintf(stderr, "%s\n", JournalScanEndText(summary).c_str());
  return true;
}

int ScanJournalCommand(CliContext& context, ExtVolume& volume) {
  JournalScanSummary summary;
  if (!RunJournalScan(context, volume, summary)) return kExitFailed;
  const InodeMap& map = volume.nodes();
  const std::uint32_t root = map.Find(kJournalRootKey);
  if (root == kNoSlot) return kExitFailed;
  context.PrintHeader("Path\tAttribute\tsize\tcreate time\tFile inode number");
  for (std::uint32_t slot = map.At(root).firstChild; slot != kNoSlot; slot = map.At(slot).nextSibling) {
    const FileNode& node = map.At(slot);
    const std::string name(map.Name(node));
    const std::string path = "/JournalRoot/" + name;
    const auto original = summary.originalPaths.find(slot);
    if (context.options.json) {
      JsonObject row;
      row.Add("path", path)
          .Add("name", name)
          .Add("kind", static_cast<int>(node.kind))
          .Add("kind_name", KindName(node.kind))
          .Add("origin", static_cast<int>(node.origin))
          .Add("origin_name", OriginName(node.origin))
          .Add("size", node.size)
          .Add("ctime", static_cast<std::uint64_t>(node.changeTime))
          .Add("inode", static_cast<std::uint64_t>(node.inodeNumber));
      if (node.incomplete) row.AddTrue("incomplete");
      if (original != summary.originalPaths.end()) row.Add("original_path", original->second);
      context.PrintLine(row.str());
      continue;
    }
    context.PrintLine("/JournalRoot/" + NameText(name) + "\t" + AttributeText(node) + "\t" + FormatByteCount(node.size) + "\t" +
                      FormatUnixTime(node.changeTime) + "\t" +
                      std::to_string(static_cast<std::int32_t>(node.inodeNumber)));
  }
  if (summary.stopped) return kExitStopped;
  return kExitDone;
}

const ExportFolder* OriginalPathWriter::FolderFor(const std::string& path) {
  // "/a/b": folder "a", then "b" in it; made once and reused.
  if (path.empty()) return &out_;
  const auto found = folders_.find(path);
  if (found != folders_.end()) return found->second.get();
  const std::size_t slash = path.rfind('/');
  const ExportFolder* parent = FolderFor(path.substr(0, slash == std::string::npos ? 0 : slash));
  if (parent == nullptr) return nullptr;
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
