#pragma once

#include <map>
#include <mutex>
#include <memory>
#include <string>

#include "storage/device.h"

namespace ferrox {

// The sources one operation reads, by path: each is opened read-only
// through OpenDevice the first time it is asked for and stays open until
// the set goes, so an operation that reads a source many times (chunk after
// chunk of a striped volume, one probe after another) opens it once. A path
// that cannot be opened is tried once too. Any thread may ask: the devices
// it hands out read by position, so several threads share them.
class DeviceSet {
 public:
  DeviceSet() = default;
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;

  // The device of `path`, or null when it cannot be opened.
  Device* Open(const std::string& path);

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Device>> devices_;
};

}  // namespace ferrox
