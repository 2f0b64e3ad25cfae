#include "cli/device_rows.h"

#include "storage/source_lists.h"
#include "storage/text_format.h"

namespace ferrox::cli {

// The top-level source rows; partitions and LVM nodes come from the device
// tree once it is built.
std::vector<DeviceRow> CollectDeviceRows() {
  std::vector<DeviceRow> rows;
  for (const auto& source : diskSources) {
    DeviceRow row;
    row.columns = {source.displayName(), "", "", "0", FormatSizeGB(source.sizeBytes)};
    row.kind = "source";
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace ferrox::cli
