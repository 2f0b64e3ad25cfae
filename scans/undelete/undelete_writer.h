#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extfs/export_folder.h"
#include "extfs/export_writer.h"
#include "scans/undelete/lost_files.h"

namespace ferrox {

struct UndeleteOptions {
  // Older intact states beside the file as "name.~1~", "name.~2~" (oldest
  // first), and the older states of live files beside them.
  bool earlierVersions = false;
  // Finds whose blocks hold other data now are written below "damaged/"
  // (never into the clean tree); otherwise they are only listed.
  bool includeDamaged = false;
  ExportOptions export_;
};

// The folder of finds no trace names, each under "#" and its inode number.
inline constexpr std::string_view kNamelessFolder = "lost+found";
inline constexpr std::string_view kDamagedFolder = "damaged";

// Why a find was not written whole.
inline constexpr std::string_view kWhyReused = "blocks reused";
inline constexpr std::string_view kWhyMapIncomplete = "map incomplete";
inline constexpr std::string_view kWhyNoData = "no data left";
inline constexpr std::string_view kWhyUnreadable = "unreadable blocks";
inline constexpr std::string_view kWhyWriteFailed = "write failed";
inline constexpr std::string_view kWhyStopped = "stopped";
// Left holding its first bytes: the output filled up or the run was stopped.
inline constexpr std::string_view kWhyCut = "cut";
// Not reached: the output filled up before it.
inline constexpr std::string_view kWhyOutputFull = "output full";

// What became of one find (or one earlier state written beside it).
struct FindReport {
  const LostFile* file = nullptr;
  const LostFileVersion* version = nullptr;  // the state written or weighed
  std::string path;                          // in the volume ("/a/b.txt"); "" when no trace names it
  bool earlier = false;                      // an earlier state, beside the file
  bool damaged = false;                      // written below damaged/
  bool written = false;                      // written whole
  std::string outPath;                       // below the output folder, when something was written
  std::string whyNot;
  // A cut file (kWhyCut): the bytes it holds of its size.
  std::uint64_t cutWrittenBytes = 0;
  std::uint64_t cutSize = 0;
};

struct UndeleteTotals {
  std::uint64_t found = 0;
  std::uint64_t writtenWhole = 0;
  std::uint64_t skippedReused = 0;
  std::uint64_t skippedMapIncomplete = 0;  // no state's map could be read whole
  std::uint64_t unreadable = 0;
  std::uint64_t noData = 0;
  std::uint64_t writeFailed = 0;
  std::uint64_t damagedWritten = 0;
  std::uint64_t earlierVersions = 0;
  std::uint64_t namesSlack = 0;
  std::uint64_t namesFreedBlocks = 0;
  std::uint64_t namesJournal = 0;
  std::uint64_t namesNone = 0;
  std::uint64_t cut = 0;  // files left part way
  bool stopped = false;
  // The errno of a full output (IsOutputFullError), which ended the run; 0
  // when it did not fill up.
  int outputFullError = 0;

  // A find that still had data was not written whole: the run was only
  // done in part.
  bool Partial() const {
    return skippedReused + skippedMapIncomplete + unreadable + writeFailed + cut != 0 || outputFullError != 0;
  }
};

// Writes the merged finds into the chosen folder: each lost file once, at
// the path its traces give (folders made as needed, deleted ones too),
// from its newest intact state; the nameless below "lost+found" as "#N".
// A find whose every state with data has reused blocks is not written
// (below "damaged/" at the same path when asked). Earlier states go beside
// the file when asked. Every find, written or not, is reported, in path
// order.
//
// What is to be written is laid out first as a tree of its own in the
// inode map (folders made for the paths, a copy of each state's node under
// the name it is written as), which one folder export then writes: on the
// export's writer threads where the device reads side by side.
class UndeleteWriter {
 public:
  UndeleteWriter(ExtVolume& volume, const ExportFolder& top, const UndeleteOptions& options);
  ~UndeleteWriter();

  using Report = std::function<void(const FindReport&)>;
  void WriteAll(const LostFileSet& set, const Report& report);

  const UndeleteTotals& totals() const { return totals_; }
  const ExportTotals& exportTotals() const;

 private:
  class Outcome;
  struct Planned;
  // The folder node of `names` below the plan's root, made as needed.
  std::uint32_t PlanFolder(const std::vector<std::string>& names);
  // A copy of `version`'s node named `name` in the plan folder `names`;
  // the report is resolved once the export has run.
  void PlanState(const LostFile& file, const LostFileVersion& version, std::vector<std::string> names,
                 const std::string& name, FindReport report);
  void PlanFile(const LostFile& file);
  void PlanEarlierStates(const LostFile& file, const std::vector<std::string>& folder, const std::string& name,
                         const std::string& path);
  // Fills the written report of a planned state from what the export said.
  void Resolve(Planned& planned);
  void Count(const FindReport& report);
  void CountName(const LostFile& file);
  std::string OutputPathOf(const std::vector<std::string>& names) const;

  ExtVolume& volume_;
  const ExportFolder& top_;
  UndeleteOptions options_;
  std::unique_ptr<Outcome> outcome_;
  std::unique_ptr<Exporter> exporter_;
  std::uint32_t planRoot_ = kNoSlot;
  std::map<std::vector<std::string>, std::uint32_t> planFolders_;
  // The output names taken in each plan folder, so that two finds of one
  // path (two owners, or names in no known folder) both come out.
  std::map<std::uint32_t, std::set<std::string>> takenNames_;
  std::vector<Planned> planned_;
  UndeleteTotals totals_;
};

}  // namespace ferrox
