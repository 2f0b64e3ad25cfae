/*
 * Exports the deleted-file finds into a folder tree rebuilt from their original paths. WriteAll
 * hands each find to WriteFind, which asks FolderFor for the target folder, and then calls
 * FolderFor again for deleted folders with a known path. Both passes share `made_`, so the second
 * creates just the folders the files did not need.
 */
#include "scans/original_path_export.h"

#include "extfs/export_names.h"
#include "extfs/ext_volume.h"

namespace ferrox {

OriginalPathExport::OriginalPathExport(ExtVolume& volume, const LostFileFindings& findings, Exporter& exporter,
                                       const ExportFolder& top)
    : volume_(volume), findings_(findings), exporter_(exporter), top_(top) {}

// Walks down from the top one name at a time, looking up the whole path so far: for {"a", "b"} the
// keys are {"a"} and {"a", "b"}, which keeps equal names under different parents apart. An empty
// list gives the top itself. The result belongs to `made_`, or is the top.
const ExportFolder* OriginalPathExport::FolderFor(const std::vector<std::string>& names) {
  const ExportFolder* at = &top_;
  std::vector<std::string> prefix;
  for (const std::string& name : names) {
    prefix.push_back(name);
    auto found = made_.find(prefix);
    if (found == made_.end()) {
      // Checked just before creating, so folders made earlier are still returned once the output
      // is full. A failure is not remembered: the next find with this path tries again.
      if (exporter_.OutputFullError() != 0) return nullptr;
      std::string treeName;
      std::string used;
      auto folder = at->CreateChildFolder(SpacesToUnderscores(name), &treeName, &used);
      if (!folder) return nullptr;
      found = made_.emplace(prefix, std::make_unique<ExportFolder>(std::move(*folder))).first;
    }
    at = found->second.get();
  }
  return at;
}

bool OriginalPathExport::WriteFind(std::uint32_t slot) {
  const FileNode* node = volume_.tree().inodes.NodeAt(slot);
  if (node == nullptr) return false;
  const DeletedFindFacts* facts = findings_.FactsOf(*node);
  if (facts == nullptr || !facts->HasOriginalPath()) {
    return exporter_.WriteNodeFile(*node, volume_.tree().inodes.Name(*node), top_);
  }
  const ExportFolder* folder = FolderFor(facts->originalFolderNames);
  // Spaces become "_" as in every export; without its folder the file
  // still comes back, at the top.
  const std::string name = SpacesToUnderscores(facts->originalName);
  return exporter_.WriteNodeFile(*node, name, folder ? *folder : top_);
}

bool OriginalPathExport::WriteAll(std::uint32_t rootSlot) {
  bool ok = true;
  for (const std::uint32_t slot : volume_.tree().inodes.Children(rootSlot)) {
    // A stop skips the deleted folders as well, whereas a find that fails only turns the result
    // false and the rest are still written.
    if (exporter_.StopRequested()) return false;
    if (!WriteFind(slot)) ok = false;
  }
  for (const auto& [inode, folder] : findings_.deletedFolders) {
    if (folder.pathKnown && !FolderFor(folder.pathNames)) ok = false;
  }
  return ok;
}

}  // namespace ferrox
