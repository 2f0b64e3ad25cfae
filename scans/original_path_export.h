#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extfs/export_folder.h"
#include "extfs/export_writer.h"
#include "scans/lost_file_findings.h"

namespace ferrox {

// Writes the finds of the deleted-inode scan under the paths that slack
// entries gave them: below the chosen folder, the folders of the original
// path (deleted ones included) are made as they are first needed and used
// again for the next file of the same folder; the file takes its original
// name (spaces made "_" as in every export; a name taken already gets the
// usual "$" in front). A find without
// an original path keeps its "$$N" name at the top of the chosen folder.
class OriginalPathExport {
 public:
  OriginalPathExport(ExtVolume& volume, const LostFileFindings& findings, Exporter& exporter,
                     const ExportFolder& top);

  // One find (a child of "InodeRoot"). False when it was not written.
  bool WriteFind(std::uint32_t slot);
  // Every find under the root, then the deleted folders slack names that
  // no file needed (so they come back as folders too).
  bool WriteAll(std::uint32_t rootSlot);

 private:
  // The folder of `names` below the top, made as needed; null when one of
  // them cannot be made.
  const ExportFolder* FolderFor(const std::vector<std::string>& names);

  ExtVolume& volume_;
  const LostFileFindings& findings_;
  Exporter& exporter_;
  const ExportFolder& top_;
  std::map<std::vector<std::string>, std::unique_ptr<ExportFolder>> made_;
};

}  // namespace ferrox
