#include "tests/support/recording_opener.h"

namespace ferrox::testing {

RecordingOpener::RecordingOpener() : log_(std::make_shared<Log>()) {
  // The previous opener is known only once SetDeviceOpener returns it; the
  // recording opener reads it through a shared slot filled right after.
  auto inner = std::make_shared<DeviceOpener>();
  previous_ = SetDeviceOpener([log = log_, inner](const std::string& path, DeviceAccess access) {
    auto device = *inner ? (*inner)(path, access) : OpenPosixDevice(path, access);
    std::lock_guard lock(log->mutex);
    log->opens.push_back(Open{path, access, device != nullptr});
    return device;
  });
  *inner = previous_;
}

RecordingOpener::~RecordingOpener() { SetDeviceOpener(std::move(previous_)); }

std::vector<RecordingOpener::Open> RecordingOpener::opens() const {
  std::lock_guard lock(log_->mutex);
  return log_->opens;
}

std::size_t RecordingOpener::OpensOf(const std::string& path) const {
  std::lock_guard lock(log_->mutex);
  std::size_t count = 0;
  for (const Open& open : log_->opens) count += open.path == path ? 1 : 0;
  return count;
}

}  // namespace ferrox::testing
