#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "storage/device.h"

namespace ferrox::testing {

// While alive, every device opened by path is wrapped so that, once the
// gate is armed, the first read of any of them stops inside ReadAt until
// the test opens the gate: a deterministic point at which a worker is
// reading a source. Every other read (before Arm, beside the one held,
// after Open) passes straight through.
class GatedOpener {
 public:
  GatedOpener();
  ~GatedOpener();
  GatedOpener(const GatedOpener&) = delete;
  GatedOpener& operator=(const GatedOpener&) = delete;

  // From now on the next read stops at the gate.
  void Arm();
  // True once a read waits at the gate (it keeps waiting until Open).
  bool ReadWaiting() const;
  // Blocks until a read waits at the gate.
  void WaitForRead() const;
  // Lets the waiting read (and every later one) go.
  void Open();

  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool armed = false;
    bool waiting = false;  // a read has taken the gate
    bool open = false;
  };

 private:
  std::shared_ptr<State> state_;
  DeviceOpener previous_;
};

}  // namespace ferrox::testing
