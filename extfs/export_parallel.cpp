// The parallel walk of a folder export: writer threads create and fill
// folders, each folder's entries in their order on one thread; the calling
// thread reports what they did in tree order, as a serial walk would have.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/tree_walk.h"
#include "storage/notifier.h"

namespace ferrox {

namespace {

constexpr unsigned kMaxWriterThreads = 8;
// A tree of fewer nodes is written on the calling thread: starting the
// threads would cost more than they gain.
constexpr std::size_t kParallelMinNodes = 16;
// Entries the writer threads may make ahead of those reported: a caller
// held up in its listener (a full pipe, a slow window) holds them up too,
// so a stop leaves little written that was not reported. A caller that
// waits for entries, or reports on, holds nobody.
constexpr std::uint64_t kMaxAhead = 1024;

// One listener call (or the memory message) a writer thread made.
struct ExportEvent {
  enum class Kind { kWritten, kFailed, kIncomplete, kFolderIncomplete, kCut, kMemoryError };
  Kind kind;
  std::string path;
  std::string reason;
  std::uint64_t size = 0;
  std::uint64_t written = 0;  // of a cut file
};

struct FolderRecord;

// What one entry of a folder came to.
struct EntryRecord {
  std::vector<ExportEvent> events;
  ExportTotals totals;
  bool ok = true;
  // The entries of a folder child, once it was made.
  std::unique_ptr<FolderRecord> folder;
};

// The entries of one folder, in their order, made by the thread of job
// `job`. Under the walk's mutex: entries are added, the first `ready` are
// whole, and `done` once the thread let go of the record.
struct FolderRecord {
  explicit FolderRecord(std::uint64_t jobId) : job(jobId) {}
  const std::uint64_t job;
  std::deque<EntryRecord> entries;
  std::size_t ready = 0;
  bool done = false;
};

void AddTotals(ExportTotals& into, const ExportTotals& part) {
  into.files += part.files;
  into.bytes += part.bytes;
  into.failed += part.failed;
  into.incomplete += part.incomplete;
  into.unreadableBlocks += part.unreadableBlocks;
  into.leftOut += part.leftOut;
  into.cut += part.cut;
}

}  // namespace

// The listener of a writer thread's exporter: keeps each call for the
// calling thread.
class Exporter::EventRecorder final : public ExportListener {
 public:
  void FileWritten(std::string_view relativePath, std::uint64_t size) override {
    Add(ExportEvent::Kind::kWritten, relativePath, {}, size);
  }
  void WriteFailed(std::string_view relativePath, std::string_view reason) override {
    Add(ExportEvent::Kind::kFailed, relativePath, reason, 0);
  }
  void WrittenIncomplete(std::string_view relativePath, std::uint64_t size, std::string_view reason) override {
    Add(ExportEvent::Kind::kIncomplete, relativePath, reason, size);
  }
  void FolderIncomplete(std::string_view relativePath, std::string_view reason) override {
    Add(ExportEvent::Kind::kFolderIncomplete, relativePath, reason, 0);
  }
  void WriteCut(std::string_view relativePath, std::uint64_t written, std::uint64_t size,
                std::string_view reason) override {
    Add(ExportEvent::Kind::kCut, relativePath, reason, size);
    if (target) target->back().written = written;
  }
  void MemoryError() { Add(ExportEvent::Kind::kMemoryError, {}, {}, 0); }

  std::vector<ExportEvent>* target = nullptr;

 private:
  void Add(ExportEvent::Kind kind, std::string_view path, std::string_view reason, std::uint64_t size) {
    if (target) target->push_back(ExportEvent{kind, std::string(path), std::string(reason), size});
  }
};

// A folder whose entries a writer thread is to make: the folder (owned
// when the walk made it, and then given its times at the end) and the
// record its entries go to.
struct Exporter::WalkJob {
  std::uint64_t id = 0;
  std::uint32_t slot = kNoSlot;
  std::unique_ptr<ExportFolder> owned;
  const ExportFolder* folder = nullptr;
  FolderRecord* record = nullptr;
  // Records of folders this thread made and filled itself on the way.
  std::vector<FolderRecord*> filled;
  // The caller's count of reported entries when this job last looked.
  std::uint64_t reportedSeen = 0;
};

class Exporter::ParallelWalk {
 public:
  ParallelWalk(Exporter& owner, unsigned threads) : owner_(owner), threads_(threads) {}

  // The serial walk's result: false when the stop flag ended it or anything
  // failed.
  bool Run(std::uint32_t slot, const ExportFolder& folder) {
    auto root = std::make_unique<FolderRecord>(nextJob_);
    WalkJob first;
    first.id = nextJob_++;
    first.slot = slot;
    first.folder = &folder;
    first.record = root.get();
    jobs_.push_back(std::move(first));
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads_; ++i) {
      try {
        workers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers.empty()) Work(true);  // no thread could start: this one writes
    const bool ok = Report(std::move(root));
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    work_.notify_all();
    for (auto& worker : workers) worker.join();
    ReportProgress();
    // Renamed nodes take their new names now that no thread reads names.
    InodeMap& map = owner_.volume_.tree().inodes;
    for (const auto& rename : renames_) map.SetName(*rename.node, rename.shown, rename.raw);
    return ok && !stopped_;
  }

  // From writer threads.
  void Progress(std::uint64_t bytes) {
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      first = progress_.empty();
      progress_.push_back(static_cast<std::uint32_t>(bytes));
    }
    if (first) changed_.notify_all();
  }
  void Rename(FileNode& node, std::string_view shown, std::string_view raw) {
    const std::lock_guard lock(mutex_);
    renames_.push_back(Renamed{&node, std::string(shown), std::string(raw)});
  }
  // The next entry of `record` for `job`; held while the caller is far
  // behind and has reported nothing since the job last looked (it is held
  // up in its listener) without waiting for entries.
  EntryRecord& AddEntry(WalkJob& job, FolderRecord& record) {
    std::unique_lock lock(mutex_);
    while (made_ - reported_ >= kMaxAhead && waitingJob_ == 0 && reported_ == job.reportedSeen &&
           !owner_.StopRequested()) {
      paced_.wait_for(lock, std::chrono::milliseconds(20));
    }
    job.reportedSeen = reported_;
    ++made_;
    return record.entries.emplace_back();
  }
  void EntryReady(FolderRecord& record) {
    bool wanted = false;
    {
      const std::lock_guard lock(mutex_);
      ++record.ready;
      wanted = waitingJob_ == record.job;
    }
    if (wanted) changed_.notify_all();
  }
  // A record for a folder made by job `job`.
  std::unique_ptr<FolderRecord> NewRecord(std::uint64_t job) { return std::make_unique<FolderRecord>(job); }
  // Queues folder `slot` for another thread when the queue has room; false
  // (and `made` kept) when this thread is to fill it itself. `record`
  // receives the new job's record.
  bool HandOff(std::uint32_t slot, std::unique_ptr<ExportFolder>& made, std::unique_ptr<FolderRecord>& record) {
    {
      const std::lock_guard lock(mutex_);
      // Every queued folder holds a descriptor open; a few per thread keep
      // them all busy.
      if (jobs_.size() >= 2 * static_cast<std::size_t>(threads_)) return false;
      WalkJob job;
      job.id = nextJob_++;
      record = std::make_unique<FolderRecord>(job.id);
      job.slot = slot;
      job.folder = made.get();
      job.owned = std::move(made);
      job.record = record.get();
      jobs_.push_back(std::move(job));
    }
    work_.notify_one();
    return true;
  }

 private:
  struct Renamed {
    FileNode* node;
    std::string shown;
    std::string raw;
  };

  // Takes queued folders until the walk ends; `alone`: the calling thread
  // works through the queue by itself and returns once it is empty.
  void Work(bool alone = false) {
    Exporter writer(owner_, *this);
    for (;;) {
      WalkJob job;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || finished_ || alone; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job.filled.push_back(job.record);
      if (!writer.WalkJobEntries(job)) stopped_ = true;
      {
        const std::lock_guard lock(mutex_);
        for (FolderRecord* record : job.filled) record->done = true;
      }
      changed_.notify_all();
      job.owned.reset();
    }
  }

  // Tells the owner's listener and totals what each entry came to, in tree
  // order, as the entries are made; true when nothing failed.
  bool Report(std::unique_ptr<FolderRecord> root) {
    struct Frame {
      std::unique_ptr<FolderRecord> record;
      std::size_t next = 0;
    };
    bool ok = true;
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(root), 0});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      EntryRecord* entry = NextEntry(*frame.record, frame.next);
      if (entry == nullptr) {
        stack.pop_back();
        continue;
      }
      ++frame.next;
      for (const ExportEvent& event : entry->events) Replay(event);
      AddTotals(owner_.totals_, entry->totals);
      owner_.volume_.fileSystem().unreadableBlocks += entry->totals.unreadableBlocks;
      if (!entry->ok) ok = false;
      if (entry->folder) {
        auto inner = std::move(entry->folder);
        stack.push_back(Frame{std::move(inner), 0});
      }
    }
    return ok;
  }

  // Entry `index` of `record` once it is whole; null when the record is
  // done and has no more. Progress is told while waiting.
  EntryRecord* NextEntry(FolderRecord& record, std::size_t index) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!progress_.empty()) {
        lock.unlock();
        ReportProgress();
        lock.lock();
        continue;
      }
      if (index < record.ready) {
        ++reported_;
        waitingJob_ = 0;
        EntryRecord* entry = &record.entries[index];
        lock.unlock();
        paced_.notify_all();
        return entry;
      }
      if (record.done) {
        waitingJob_ = 0;
        return nullptr;
      }
      // Waiting: no thread is held, and the job waited for, if still
      // queued, is the next one taken up.
      if (waitingJob_ != record.job) {
        waitingJob_ = record.job;
        const auto queued = std::find_if(jobs_.begin(), jobs_.end(),
                                         [&](const WalkJob& job) { return job.id == record.job; });
        if (queued != jobs_.end() && queued != jobs_.begin()) std::rotate(jobs_.begin(), queued, queued + 1);
        paced_.notify_all();
      }
      changed_.wait(lock);
    }
  }

  // The byte counts of the writer threads, told to the progress on this
  // thread.
  void ReportProgress() {
    std::vector<std::uint32_t> counts;
    {
      const std::lock_guard lock(mutex_);
      counts.swap(progress_);
    }
    for (const std::uint32_t bytes : counts) owner_.volume_.ReportBytes(bytes);
  }

  void Replay(const ExportEvent& event) {
    if (event.kind == ExportEvent::Kind::kMemoryError) {
      Notify(kMemoryErrorText, "error");
      return;
    }
    ExportListener* listener = owner_.listener_;
    if (!listener) return;
    switch (event.kind) {
      case ExportEvent::Kind::kWritten:
        listener->FileWritten(event.path, event.size);
        break;
      case ExportEvent::Kind::kFailed:
        listener->WriteFailed(event.path, event.reason);
        break;
      case ExportEvent::Kind::kIncomplete:
        listener->WrittenIncomplete(event.path, event.size, event.reason);
        break;
      case ExportEvent::Kind::kFolderIncomplete:
        listener->FolderIncomplete(event.path, event.reason);
        break;
      case ExportEvent::Kind::kCut:
        listener->WriteCut(event.path, event.written, event.size, event.reason);
        break;
      case ExportEvent::Kind::kMemoryError:
        break;
    }
  }

  Exporter& owner_;
  const unsigned threads_;
  std::mutex mutex_;
  std::condition_variable work_;     // a job queued, or the end
  std::condition_variable changed_;  // a record done, or progress
  std::condition_variable paced_;    // the caller reported entries
  std::deque<WalkJob> jobs_;
  std::uint64_t nextJob_ = 1;
  std::uint64_t made_ = 0;        // entries made
  std::uint64_t reported_ = 0;    // entries reported
  std::uint64_t waitingJob_ = 0;  // the job whose record the caller waits for; 0: none
  bool finished_ = false;
  std::vector<std::uint32_t> progress_;
  std::vector<Renamed> renames_;
  std::atomic<bool> stopped_{false};
};

Exporter::Exporter(const Exporter& parent, ParallelWalk& walk)
    : volume_(parent.volume_),
      listener_(nullptr),
      customNode_(parent.customNode_),
      options_(parent.options_),
      walk_(&walk),
      recorder_(std::make_shared<EventRecorder>()),
      outputFull_(parent.outputFull_) {
  listener_ = recorder_.get();
}

unsigned Exporter::WriterThreadsFor(std::uint32_t slot) const {
  // Writer threads read the volume too: a device that reads one request at
  // a time gets one writer.
  const Device* device = volume_.fileSystem().device.get();
  if (device == nullptr || !device->ConcurrentReads()) return 1;
  unsigned threads = options_.writerThreads;
  if (threads == 0) {
    threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWriterThreads);
    // A small tree is not worth the threads.
    std::size_t nodes = 0;
    WalkBelow(
        volume_.tree().inodes, slot, 0,
        [&](std::uint32_t, int) -> std::optional<int> {
          ++nodes;
          return 0;
        },
        [&] { return nodes >= kParallelMinNodes; }, [](int) {});
    if (nodes < kParallelMinNodes) return 1;
  }
  return threads;
}

bool Exporter::WalkInParallel(std::uint32_t slot, const ExportFolder& folder, unsigned threads) {
  ParallelWalk walk(*this, threads);
  return walk.Run(slot, folder);
}

bool Exporter::WalkJobEntries(WalkJob& job) {
  const InodeMap& map = volume_.tree().inodes;
  struct Open {
    std::unique_ptr<ExportFolder> owned;
    const ExportFolder* folder;
    FolderRecord* record;
    std::uint32_t slot;
  };
  return WalkBelow(
      map, job.slot, Open{std::move(job.owned), job.folder, job.record, job.slot},
      [&](std::uint32_t child, const Open& open) -> std::optional<Open> {
        EntryRecord& entry = walk_->AddEntry(job, *open.record);
        recorder_->target = &entry.events;
        totals_ = ExportTotals{};
        bool ok = true;
        auto made = BeginEntry(child, *open.folder, &ok);
        recorder_->target = nullptr;
        entry.totals = totals_;
        entry.ok = ok;
        std::optional<Open> inner;
        if (made) {
          std::unique_ptr<FolderRecord> record;
          if (!walk_->HandOff(child, made, record)) {
            record = walk_->NewRecord(job.id);
            job.filled.push_back(record.get());
            const ExportFolder* target = made.get();
            inner = Open{std::move(made), target, record.get(), child};
          }
          entry.folder = std::move(record);
        }
        walk_->EntryReady(*open.record);
        return inner;
      },
      [&] { return StopRequested(); },
      [&](const Open& open) {
        // A folder's own times last: making its entries changed them.
        if (open.owned) RestoreMetadata(open.owned->fd(), MetadataInodeOf(map.At(open.slot)));
      });
}

void Exporter::AddVolumeUnreadable(std::uint64_t blocks) {
  // A writer thread's blocks reach the volume's count with its totals.
  if (walk_ == nullptr) volume_.fileSystem().unreadableBlocks += blocks;
}

void Exporter::RenameNode(FileNode& node, std::string_view shown, std::string_view raw) {
  if (walk_) {
    walk_->Rename(node, shown, raw);
  } else {
    volume_.tree().inodes.SetName(node, shown, raw);
  }
}

void Exporter::ReportBytes(std::uint64_t bytes) {
  if (walk_) {
    walk_->Progress(bytes);
  } else {
    volume_.ReportBytes(static_cast<std::uint32_t>(bytes));
  }
}

void Exporter::NotifyMemoryError() {
  if (recorder_) {
    recorder_->MemoryError();
  } else {
    Notify(kMemoryErrorText, "error");
  }
}

}  // namespace ferrox
