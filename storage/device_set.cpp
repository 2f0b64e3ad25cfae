/*
 * Looks up or opens a device under one lock, so threads racing for a path share it.
 */
#include "storage/device_set.h"

namespace ferrox {

Device* DeviceSet::Open(const std::string& path) {
  const std::lock_guard lock(mutex_);
  auto found = devices_.find(path);
  if (found == devices_.end()) found = devices_.emplace(path, OpenDevice(path, DeviceAccess::kReadOnly)).first;
  return found->second.get();
}

}  // namespace ferrox
