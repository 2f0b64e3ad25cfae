#pragma once

#include "storage/progress_sink.h"

namespace ferrox::cli {

// Ctrl-C (SIGINT) and SIGTERM ask the running work to stop: the first one
// sets the stop flag of the sink in force and marks the run as stopped, so
// the command ends at its next check, says what it did and exits 130. A
// second one ends the process at once, as without a handler.
void InstallInterruptHandlers();

// True once SIGINT or SIGTERM arrived.
bool Interrupted();

// While alive, an interrupt also sets `sink`'s stop flag (at once when one
// arrived before). One at a time; the previous one is restored after.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(ProgressSink& sink);
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  ProgressSink* previous_;
};

}  // namespace ferrox::cli
