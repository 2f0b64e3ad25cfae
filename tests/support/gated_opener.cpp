/*
 * Holds one device read at a known point until the test releases it. Devices and opener share a
 * state block guarded by its mutex, and one condition variable signals both ways: the reader
 * announces its arrival, the test announces the opening. A test arms the gate, starts its worker,
 * waits for the read, then opens.
 */
#include "tests/support/gated_opener.h"

#include <utility>

namespace ferrox::testing {
namespace {

class GatedDevice final : public Device {
 public:
  GatedDevice(std::unique_ptr<Device> inner, std::shared_ptr<GatedOpener::State> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    {
      std::unique_lock lock(state_->mutex);
      // Since waiting is never reset, one read at most is held per opener.
      if (state_->armed && !state_->waiting && !state_->open) {
        state_->waiting = true;
        state_->changed.notify_all();
        // Waiting releases the mutex, so other reads and Open can proceed; the predicate guards
        // against wakeups that are not the opening.
        state_->changed.wait(lock, [this] { return state_->open; });
      }
    }
    return inner_->ReadAt(offset, buffer, length);
  }
  std::size_t WriteAt(std::uint64_t offset, const void* buffer, std::size_t length) override {
    return inner_->WriteAt(offset, buffer, length);
  }
  std::uint64_t Size() const override { return inner_->Size(); }

 private:
  std::unique_ptr<Device> inner_;
  std::shared_ptr<GatedOpener::State> state_;
};

}  // namespace

GatedOpener::GatedOpener() : state_(std::make_shared<State>()) {
  previous_ =
      SetDeviceOpener([state = state_](const std::string& path, DeviceAccess access) -> std::unique_ptr<Device> {
        auto inner = OpenPosixDevice(path, access);
        if (!inner) return nullptr;
        return std::make_unique<GatedDevice>(std::move(inner), state);
      });
}

GatedOpener::~GatedOpener() {
  // Frees a read still held, which would otherwise block its thread forever. Devices that outlive
  // the opener keep the state alive through their shared pointer.
  Open();
  SetDeviceOpener(std::move(previous_));
}

void GatedOpener::Arm() {
  const std::lock_guard lock(state_->mutex);
  state_->armed = true;
}

bool GatedOpener::ReadWaiting() const {
  const std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

// Blocks without a time limit, so the gate must be armed and a read must come from another thread.
void GatedOpener::WaitForRead() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->waiting; });
}

void GatedOpener::Open() {
  const std::lock_guard lock(state_->mutex);
  state_->open = true;
  state_->changed.notify_all();
}

}  // namespace ferrox::testing
