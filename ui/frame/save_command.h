#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extfs/export_writer.h"

namespace ferrox {

class CLeftTree;
class CRightList;

// Where a save command takes its nodes from.
enum class SaveSource {
  kTreeSelected,  // the left tree's selected node (32784, 32854)
  kTreeChecked,   // every checked node of the left tree and the list (32849, 32855)
  kListSelected,  // the file list's selected row (32835)
  kListChecked,   // the file list's checked rows (32868)
};

// The nodes a save writes, each once, in tree order. A checked tree node
// stands for its whole subtree (nothing under it is taken again); a
// checked root stands for every branch. The checked rows of the list are
// added unless the list's folder is already covered by a checked node.
std::vector<std::uint32_t> NodesToSave(CLeftTree& tree, SaveSource source);

// The save commands: refusal while the same save runs, the nodes, the
// output folder (CMySaveFileDlg), then the export on a worker with the
// progress dialog and Stop, and at the end the summary.
void RunSaveCommand(CLeftTree& tree, SaveSource source);

// A file an export left part way, holding its first `written` bytes.
struct CutFile {
  std::string path;  // below the chosen folder
  std::uint64_t written = 0;
  std::uint64_t size = 0;
};

// The summary at the end of a save or an extraction: files written, their
// bytes, what failed (and of it, the finds left out because their blocks
// hold other files' data now), whether the user stopped it, whether the
// output filled up (`outputFullError`, its errno, ended it) and the files
// left part way.
std::string ExportSummaryText(const ExportTotals& totals, bool stopped, int outputFullError = 0,
                              const std::vector<CutFile>& cuts = {});

// Counts what an export writes (the Exporter keeps the totals) and keeps
// the files it left part way.
class SilentExportListener final : public ExportListener {
 public:
  void FileWritten(std::string_view, std::uint64_t) override {}
  void WriteFailed(std::string_view, std::string_view) override {}
  void WriteCut(std::string_view path, std::uint64_t written, std::uint64_t size, std::string_view) override {
    cuts.push_back(CutFile{std::string(path), written, size});
  }
  std::vector<CutFile> cuts;
};

}  // namespace ferrox
