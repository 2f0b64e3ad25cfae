#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/device.h"

namespace ferrox::testing {

// While alive, every OpenDevice is recorded (path, access mode, whether it
// opened) and then served by the opener that was in place before, the
// POSIX one unless a test installed another. Safe for opens from workers.
class RecordingOpener {
 public:
  struct Open {
    std::string path;
    DeviceAccess access = DeviceAccess::kReadOnly;
    bool opened = false;
  };

  RecordingOpener();
  ~RecordingOpener();
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  std::vector<Open> opens() const;
  // How often `path` was asked for.
  std::size_t OpensOf(const std::string& path) const;

 private:
  struct Log {
    mutable std::mutex mutex;
    std::vector<Open> opens;
  };
  std::shared_ptr<Log> log_;
  DeviceOpener previous_;
};

}  // namespace ferrox::testing
