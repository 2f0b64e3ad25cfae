#pragma once

#include <array>
#include <string>
#include <vector>

namespace ferrox::cli {

// One line of `ferrox devices`: a node of the device tree.
struct DeviceRow {
  int depth = 0;
  std::array<std::string, 5> columns;
  std::string kind;  // source | partition | lvm | pv | lv | scanned | region
};

// The rows of the device tree as the disk view shows them.
std::vector<DeviceRow> CollectDeviceRows();

}  // namespace ferrox::cli
