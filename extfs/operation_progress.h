#pragma once

#include <cstdint>

#include "storage/progress_sink.h"

namespace ferrox {

// The progress of a volume's running operation (a tree build, an export, an
// extraction): the sink it reports through and whose stop flag it obeys,
// and the byte count that steps the bar once per threshold of bytes.
class OperationProgress {
 public:
  // The sink stays from one operation and one open to the next; null drops
  // the progress and never stops.
  void SetSink(ProgressSink* sink) { sink_ = sink; }
  ProgressSink* sink() const { return sink_; }

  void Begin(std::uint64_t range, std::uint64_t step) {
    if (sink_) sink_->Begin(range, step);
  }
  // One step; true when the stop flag is set.
  bool Step() {
    if (!sink_) return false;
    sink_->Step();
    return sink_->StopRequested();
  }
  // One step without looking at the stop flag.
  void StepOnly() {
    if (sink_) sink_->Step();
  }
  bool StopRequested() const { return sink_ && sink_->StopRequested(); }
  void SetPosition(std::uint64_t position) {
    if (sink_) sink_->SetPosition(position);
  }

  // Steps once every `threshold` bytes ReportBytes is told of (never with a
  // threshold beyond 32 bits); the bytes already told of still count.
  void SetByteStep(std::uint64_t threshold) { threshold_ = threshold; }
  // Counts from 0 again, with `threshold` (none by default).
  void ResetBytes(std::uint64_t threshold = 0) {
    bytes_ = 0;
    threshold_ = threshold;
  }
  void ReportBytes(std::uint32_t n) {
    bytes_ += n;
    if ((threshold_ >> 32) != 0) return;
    if (bytes_ >= static_cast<std::uint32_t>(threshold_)) {
      bytes_ = 0;
      StepOnly();
    }
  }
  std::uint32_t reportedBytes() const { return bytes_; }
  std::uint64_t byteStep() const { return threshold_; }

 private:
  ProgressSink* sink_ = nullptr;
  std::uint32_t bytes_ = 0;
  std::uint64_t threshold_ = 0;
};

}  // namespace ferrox
