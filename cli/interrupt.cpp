#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

namespace ferrox::cli {
namespace {

std::atomic<bool> interrupted{false};
std::atomic<ProgressSink*> stopTarget{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<ProgressSink*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void OnInterrupt(int signalNumber) {
  interrupted.store(true);
  if (ProgressSink* sink = stopTarget.load()) sink->RequestStop();
  // The next one is not caught: a rescuer can still end a run that hangs
  // in a read the stop flag cannot reach.
  std::signal(signalNumber, SIG_DFL);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Reads and writes the signal meets go on; the flag is checked between them.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted.load(); }

StopOnInterrupt::StopOnInterrupt(ProgressSink& sink) : previous_(stopTarget.exchange(&sink)) {
  if (interrupted.load()) sink.RequestStop();
}

StopOnInterrupt::~StopOnInterrupt() { stopTarget.store(previous_); }

}  // namespace ferrox::cli
