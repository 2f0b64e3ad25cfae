#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/device.h"
#include "storage/progress_sink.h"

namespace ferrox {

// One read handed to a TimedReader. It owns its buffer, so a read that
// outlives its wait writes into memory nobody else uses.
struct ReadRequest {
  std::uint64_t offset = 0;
  std::size_t length = 0;
  ReadPath path = ReadPath::kCached;
  std::size_t bytes = 0;  // what arrived, once done
  bool done = false;
  std::vector<std::uint8_t> buffer;
};

// Reads a device on a thread of its own so that a read that hangs counts
// as failed once its wait is over, and the copy goes on. There is at most
// one outstanding read: a request started while an earlier one still hangs
// waits for that one to return first, checking the stop flag meanwhile, so
// a drive that stalls never collects a pile of blocked threads.
class TimedReader {
 public:
  explicit TimedReader(Device& device);
  ~TimedReader();  // waits for an outstanding read, then ends the thread
  TimedReader(const TimedReader&) = delete;
  TimedReader& operator=(const TimedReader&) = delete;

  // Queues a read of `length` bytes at `offset`. Null when Stop was asked
  // for while an earlier read was still hanging.
  std::shared_ptr<ReadRequest> Start(std::uint64_t offset, std::size_t length, const ProgressSink& sink,
                                     ReadPath path = ReadPath::kCached);

  // Waits up to `wait` for the request. True when it returned in time (its
  // `bytes` tell how much arrived); false when it timed out and counts as
  // failed.
  bool Wait(const std::shared_ptr<ReadRequest>& request, std::chrono::milliseconds wait);

  // Start and Wait in one: the bytes that arrived, 0 when the read timed
  // out or stop was asked for. `request` receives the request.
  std::size_t Read(std::uint64_t offset, std::size_t length, std::chrono::milliseconds wait, const ProgressSink& sink,
                   std::shared_ptr<ReadRequest>& request, ReadPath path = ReadPath::kCached);

 private:
  void Run();

  Device& device_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<ReadRequest> pending_;  // queued, not yet taken
  bool busy_ = false;                     // a request is queued or being read
  bool quit_ = false;
  // Requests whose buffers are reused once nobody else holds them.
  std::vector<std::shared_ptr<ReadRequest>> pool_;
  std::thread thread_;
};

}  // namespace ferrox
