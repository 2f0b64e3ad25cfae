#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace ferrox {

// Window message numbers of the progress protocol and the statistics text.
inline constexpr std::uint32_t WM_PROGRESS_BEGIN = 0x805C;
inline constexpr std::uint32_t WM_PROGRESS_STEP = 0x805D;
inline constexpr std::uint32_t WM_PROGRESS_POS = 0x805E;
inline constexpr std::uint32_t WM_SHOW_STATISTICS = 0x806D;

// The receiver of a running operation's progress: the progress dialog in
// the GUI, a bar on stderr in the CLI, a recorder in tests. Each call is
// synchronous: it returns once the receiver has handled the message.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void Begin(std::uint64_t range, std::uint64_t step) = 0;  // WM_PROGRESS_BEGIN
  virtual void Step() = 0;                                          // WM_PROGRESS_STEP
  virtual void SetPosition(std::uint64_t position) = 0;             // WM_PROGRESS_POS
};

// What a worker reports through: the stop flag the Stop button sets and the
// window that receives the progress messages (none: progress is dropped).
class ProgressSink {
 public:
  ProgressSink() = default;
  explicit ProgressSink(ProgressWindow* window) : window_(window) {}

  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }
  void ResetStop() { stop_.store(false); }

  void Begin(std::uint64_t range, std::uint64_t step) {
    if (window_) window_->Begin(range, step);
  }
  void Step() {
    if (window_) window_->Step();
  }
  void SetPosition(std::uint64_t position) {
    if (window_) window_->SetPosition(position);
  }

  ProgressWindow* window() const { return window_; }
  void set_window(ProgressWindow* window) { window_ = window; }

 private:
  std::atomic<bool> stop_{false};
  ProgressWindow* window_ = nullptr;
};

}  // namespace ferrox
