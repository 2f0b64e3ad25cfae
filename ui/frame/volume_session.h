#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "present/tree_list_model.h"
#include "scans/journal_scan.h"
#include "scans/lost_file_findings.h"
#include "scans/undelete/lost_files.h"
#include "storage/progress_sink.h"
#include "storage/source_lists.h"

namespace ferrox {

// What a volume view needs of the EXT reader: the view's volume and the
// steps of the open-volume operation. The program installs the EXT reader's
// session (ExtVolumeSession) at start-up; tests may install their own. With
// no factory a double click creates the view with its root item and the
// open stops silently (no record can be found).
class VolumeSession {
 public:
  enum class OpenResult {
    kOpened,          // shows "success"
    kSourceUnusable,  // device or image could not be opened, or a logical
                      // volume failed (it shows its own message): silent
    kBuildFailed,     // shows "error"
    kReported,        // the reader told the user itself: nothing more
  };

  virtual ~VolumeSession() = default;

  // Interface thread, before the worker: the name encoding chosen in
  // CBianMaDlg (0 ANSI, 1 UTF-8).
  virtual void SetUtf8Names(int utf8Names) = 0;
  // Interface thread: finds the record for (parent name, node name,
  // logical-volume request) in `lists` and copies what the open needs from
  // it (the record, EXT4 placement, a logical volume's physical volumes),
  // so the worker never reads the lists. False: no record, the open stops
  // silently.
  virtual bool FindRecord(SourceLists& lists, const std::string& parentName, const std::string& nodeName,
                          bool logicalVolume) = 0;
  // The device paths the volume reads (as the records spell them): every
  // operation on the volume holds a lease on them while it runs.
  virtual std::vector<std::string> SourcePaths() const { return {}; }
  // Interface thread: the sink of the operation that is about to run.
  virtual void SetProgress(ProgressSink* sink) = 0;
  // Worker thread: configures the volume from the record and builds its
  // file tree, reporting through the sink given last.
  virtual OpenResult Open() = 0;
  // Interface thread (finisher): inserts the branches of an open under
  // `root`. False when the volume's roots are empty (the caller then shows
  // the placeholder "RootDir").
  virtual bool BuildOpenBranches(TreeListModel& tree, TreeListItem* root) = 0;
  // Worker thread: the lost-file scan that fills the tree of `origin` (4
  // deleted inodes, 1 scattered files, 3 journal, 5 every scan merged into
  // one branch at the original folders) on the opened volume,
  // reporting through the sink given last. False when there is no such
  // scan here, or when the scan offers no root.
  virtual bool RunScan(NodeOrigin /*origin*/) { return false; }
  // Interface thread (finisher): the branch of that scan under `root`.
  virtual void BuildScanBranch(NodeOrigin /*origin*/, TreeListModel& /*tree*/, TreeListItem* /*root*/) {}
  // Interface thread, while no operation works on the volume: what the
  // scans found beside the nodes, or null.
  virtual const LostFileFindings* Findings() const { return nullptr; }
  // Interface thread, while no operation works on the volume: what the
  // last journal scan of this open found beside its nodes (folder paths),
  // or null when none ran.
  virtual const JournalScanSummary* JournalSummary() const { return nullptr; }
  // Interface thread, while no operation works on the volume: the merged
  // find node `slot` of the lost-file branch stands for, or null.
  virtual const LostFile* LostFileOf(std::uint32_t /*slot*/) const { return nullptr; }
  // The nodes of the lost-file branch a save leaves out (their blocks hold
  // other files' data now), or null; a worker may hold it while it writes.
  virtual std::shared_ptr<const std::set<std::uint32_t>> ReusedFinds() const { return nullptr; }
  // Interface thread, while no operation works on it: the opened volume
  // whose directories the panes list, or null when there is none.
  virtual ExtVolume* Volume() { return nullptr; }
};

using VolumeSessionFactory = std::function<std::unique_ptr<VolumeSession>()>;

// Installs the factory used for every new volume view (empty: none).
void SetVolumeSessionFactory(VolumeSessionFactory factory);
std::unique_ptr<VolumeSession> CreateVolumeSession();

}  // namespace ferrox
