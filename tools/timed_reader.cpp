/*
 * Runs device reads on one worker thread while callers wait with a time limit. Start puts a
 * request in pending_ and sets busy_; Run takes it, reads, then sets done and clears busy_; Wait
 * watches done. One condition variable announces these changes, so each waiter tests its own
 * condition under the mutex.
 */
#include "tools/timed_reader.h"

namespace ferrox {
namespace {

// How often a start that waits for a hung read looks at the stop flag.
constexpr std::chrono::milliseconds kStopPoll{50};

}  // namespace

// thread_ is declared last, so the mutex, the flags and the pool exist before Run uses them.
TimedReader::TimedReader(Device& device) : device_(device), thread_([this] { Run(); }) {}

TimedReader::~TimedReader() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TimedReader::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
    if (quit_) return;
    std::shared_ptr<ReadRequest> request = std::move(pending_);
    pending_.reset();
    // Released for the read so that Wait can time out and Start can poll the stop flag while the
    // device hangs.
    lock.unlock();
    const std::size_t bytes = request->path == ReadPath::kDirect
                                  ? device_.ReadDirect(request->offset, request->buffer.data(), request->length)
                                  : device_.ReadAt(request->offset, request->buffer.data(), request->length);
    lock.lock();
    request->bytes = bytes;
    request->done = true;
    // Dropped before busy_ clears, so the next Start can find this request held by the pool alone.
    request.reset();
    busy_ = false;
    changed_.notify_all();
  }
}

std::shared_ptr<ReadRequest> TimedReader::Start(std::uint64_t offset, std::size_t length, const ProgressSink& sink,
                                                ReadPath path) {
  std::unique_lock lock(mutex_);
  while (busy_) {
    if (sink.StopRequested()) return nullptr;
    changed_.wait_for(lock, kStopPoll);
  }
  std::shared_ptr<ReadRequest> request;
  for (const auto& candidate : pool_) {
    // Held by the pool alone: neither the caller nor the thread uses it.
    if (candidate.use_count() == 1 && candidate->buffer.size() >= length) {
      request = candidate;
      break;
    }
  }
  if (!request) {
    request = std::make_shared<ReadRequest>();
    request->buffer.resize(length);
    // At most four requests are kept for reuse; a further one lives only as long as its holders.
    if (pool_.size() < 4) pool_.push_back(request);
  }
  request->offset = offset;
  request->length = length;
  request->path = path;
  request->bytes = 0;
  request->done = false;
  pending_ = request;
  busy_ = true;
  changed_.notify_all();
  return request;
}

bool TimedReader::Wait(const std::shared_ptr<ReadRequest>& request, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return request->done; });
}

std::size_t TimedReader::Read(std::uint64_t offset, std::size_t length, std::chrono::milliseconds wait,
                              const ProgressSink& sink, std::shared_ptr<ReadRequest>& request, ReadPath path) {
  request = Start(offset, length, sink, path);
  if (!request || !Wait(request, wait)) return 0;
  // Needs no lock: bytes was set before done, and Start does not reuse a request the caller still
  // holds.
  return request->bytes;
}

}  // namespace ferrox
