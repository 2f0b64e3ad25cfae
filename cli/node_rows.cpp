#include "cli/node_rows.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/interrupt.h"
#include "cli/link_probe.h"
#include "cli/name_text.h"
#include "cli/node_names.h"
#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox::cli {
namespace {

// Rows are written in pieces of about this size, each ending at a row's
// end, with a look for Ctrl-C before each: a reader who stops reading (or
// an interrupt) holds the listing back within a few pages of rows.
constexpr std::size_t kPieceBytes = 64 * 1024;

// The rows of a listing are found by one walk of the tree, in batches of
// this many; their text is made on a few threads, and the batches are
// written in the walk's order.
constexpr std::size_t kBatchRows = 2048;

constexpr std::uint32_t kNoTarget = 0xFFFFFFFFu;

// The create-time column, kept for the next row: the files of one folder
// mostly share their change time.
class TimeColumn {
 public:
  void Append(std::string& out, std::uint32_t seconds) {
    if (!valid_ || seconds != seconds_) {
      seconds_ = seconds;
      valid_ = true;
      text_.clear();
      AppendUnixTime(text_, seconds);
    }
    out += text_;
  }

 private:
  bool valid_ = false;
  std::uint32_t seconds_ = 0;
  std::string text_;
};

template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char digits[24];
  out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// How the rows of one listing look.
struct RowStyle {
  const InodeMap& map;
  bool json;
  bool fullPath;
  const RowExtras& extras;
};

// Appends the row of `node` to `out`, without its line end. Its path is
// `prefix`, followed by "/" and the node's name with `nameAfterPrefix`:
// stored names in JSON, shown ones in text (where only full paths use it).
void AppendRow(std::string& out, const RowStyle& style, TimeColumn& time, const FileNode& node,
               std::string_view prefix, bool nameAfterPrefix, const std::string* target) {
  const std::string_view name = style.map.Name(node);
  if (style.json) {
    std::string path(prefix);
    if (nameAfterPrefix) path.append("/").append(name);
    JsonObject row;
    row.Add("path", path)
        .Add("name", name)
        .Add("kind", static_cast<int>(node.kind))
        .Add("kind_name", KindName(node.kind))
        .Add("origin", static_cast<int>(node.origin))
        .Add("origin_name", OriginName(node.origin))
        .Add("size", node.size)
        .Add("ctime", static_cast<std::uint64_t>(node.changeTime))
        .Add("inode", static_cast<std::uint64_t>(node.inodeNumber));
    if (target) row.Add("symlink", *target);
    // A folder or file with blocks that could not be read.
    if (node.incomplete) row.AddTrue("incomplete");
    if (style.extras) {
      std::string ignored;
      style.extras(node, row, ignored);
    }
    out += row.str();
    return;
  }
  if (style.fullPath) {
    out += prefix;
    if (nameAfterPrefix) {
      out += '/';
      AppendNameText(out, name);
    }
  } else {
    AppendNameText(out, name);
  }
  if (target) {
    out += " -> ";
    AppendTargetText(out, *target);
  }
  out += '\t';
  out += KindText(node.kind);
  AppendNumber(out, static_cast<int>(node.origin));
  out += '\t';
  AppendByteCount(out, node.size);
  out += '\t';
  time.Append(out, node.changeTime);
  out += '\t';
  AppendNumber(out, static_cast<std::int32_t>(node.inodeNumber));
  if (style.extras) {
    JsonObject ignored;
    style.extras(node, ignored, out);
  }
}

// The typed base as the prefix of the rows below it: in JSON the stored
// path (its escapes read back), in text as typed (its escapes are the shown
// forms); no trailing slash.
std::string BasePath(const std::string& typed, bool json) {
  std::string shown = typed == "/" ? "" : typed;
  while (!shown.empty() && shown.back() == '/') shown.pop_back();
  if (!json || shown.empty() || shown.front() == '@') return shown;
  std::string raw;
  for (const auto& name : PathArgumentNames(shown).value_or(std::vector<std::string>{})) raw.append("/").append(name);
  return raw;
}

// Writes `size` bytes to `fd`, going on past a write that a signal cut
// short. A write error drops the rest of the piece, as the stream would.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

// Writes `text`, whole rows, in pieces that end at a row's end; with
// `watch`, it stops before a piece once Ctrl-C arrived. The bytes written.
// The pieces go to the stream's file at once (the stream was flushed):
// one system call each, with no copy into the stream's buffer.
std::size_t WriteRows(std::FILE* out, std::string_view text, bool watch) {
  const int fd = ::fileno(out);
  std::size_t done = 0;
  while (done < text.size()) {
    if (watch && Interrupted()) break;
    std::size_t end = text.size();
    if (text.size() - done > kPieceBytes) {
      const std::string_view piece = text.substr(done, kPieceBytes);
      const std::size_t last = piece.rfind('\n');
      const std::size_t next = last != std::string_view::npos ? done + last : text.find('\n', done + kPieceBytes);
      if (next != std::string_view::npos) end = next + 1;
    }
    if (fd >= 0) {
      WriteAll(fd, text.data() + done, end - done);
    } else {
      std::fwrite(text.data() + done, 1, end - done, out);
    }
    done = end;
  }
  return done;
}

// One stretch of a listing: the rows the walk found, in order, each with
// the path of its folder and its link's target, then their text.
struct RowBatch {
  struct Row {
    std::uint32_t slot;
    std::uint32_t prefixOffset;
    std::uint32_t prefixLength;
    std::uint32_t target;
  };
  std::vector<Row> rows;
  std::string prefixes;
  std::vector<std::string> targets;
  std::string text;
  // Set under the pipeline's lock once `text` is made.
  bool ready = false;

  void Clear() {
    rows.clear();
    prefixes.clear();
    targets.clear();
    text.clear();
    ready = false;
  }
  // The text of the rows: it reads only the map, so batches are made side
  // by side.
  void Format(const RowStyle& style) {
    TimeColumn time;
    text.clear();
    text.reserve(rows.size() * 128 + prefixes.size());
    for (const Row& row : rows) {
      const std::string* target = row.target == kNoTarget ? nullptr : &targets[row.target];
      AppendRow(text, style, time, style.map.At(row.slot),
                std::string_view(prefixes).substr(row.prefixOffset, row.prefixLength), true, target);
      text += '\n';
    }
  }
};

// The batches between the walk and the output: the walking thread fills
// and hands them in, worker threads make their text, and the walking
// thread writes them in the order handed in, making a batch's text itself
// when no worker took it yet. A few batches are in flight at a time, so
// memory stays bounded however large the tree.
class RowPipeline {
 public:
  RowPipeline(const RowStyle& style, std::FILE* out, bool watch, unsigned workers)
      : style_(style), out_(out), watch_(watch), workers_(workers),
        // One batch for each thread and one more ready to write: each
        // batch's buffers are kept for the next, and a few are fewer pages
        // to fault in and give back.
        window_(static_cast<std::size_t>(workers) + 2) {
    filling_ = std::make_unique<RowBatch>();
    // What the stream holds (the header) goes before the rows.
    std::fflush(out_);
  }
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;
  ~RowPipeline() { StopWorkers(); }

  RowBatch& filling() { return *filling_; }

  // Hands in the filled batch. False once Ctrl-C stopped the writing.
  bool HandIn() {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(filling_));
    if (spare_.empty()) {
      filling_ = std::make_unique<RowBatch>();
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    // A listing of one batch starts no thread.
    if (!started_) {
      started_ = true;
      StartWorkers();
    }
    work_.notify_one();
    while (queue_.size() >= window_ || (!queue_.empty() && queue_.front()->ready)) {
      if (!WriteFront(lock)) return false;
    }
    return true;
  }

  // Hands in the last batch and writes all. False once Ctrl-C stopped it.
  bool Finish() {
    std::unique_lock lock(mutex_);
    if (!filling_->rows.empty()) queue_.push_back(std::move(filling_));
    while (!queue_.empty()) {
      if (!WriteFront(lock)) return false;
    }
    return true;
  }

  std::uint64_t rowsWritten() const { return rowsWritten_; }

 private:
  void StartWorkers() {
    for (unsigned t = 0; t < workers_; ++t) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads: the walking thread makes what they leave
      }
    }
  }

  void StopWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_.wait(lock, [this] { return stop_ || claimed_ < queue_.size(); });
      if (stop_) return;
      RowBatch& batch = *queue_[claimed_++];
      lock.unlock();
      batch.Format(style_);
      lock.lock();
      batch.ready = true;
      done_.notify_all();
    }
  }

  // Writes the first batch handed in, made here if no worker took it.
  // Batches are taken in order, so the first is taken if any is.
  bool WriteFront(std::unique_lock<std::mutex>& lock) {
    RowBatch& batch = *queue_.front();
    if (claimed_ == 0) {
      claimed_ = 1;
      lock.unlock();
      batch.Format(style_);
      lock.lock();
      batch.ready = true;
    } else {
      done_.wait(lock, [&batch] { return batch.ready; });
    }
    lock.unlock();
    const std::size_t written = WriteRows(out_, batch.text, watch_);
    lock.lock();
    if (written != batch.text.size()) {
      const std::string_view text(batch.text.data(), written);
      rowsWritten_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
      return false;
    }
    rowsWritten_ += batch.rows.size();
    std::unique_ptr<RowBatch> used = std::move(queue_.front());
    queue_.pop_front();
    --claimed_;
    used->Clear();
    spare_.push_back(std::move(used));
    return true;
  }

  const RowStyle& style_;
  std::FILE* out_;
  const bool watch_;
  const unsigned workers_;
  const std::size_t window_;
  std::unique_ptr<RowBatch> filling_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // Handed in and not yet written, in order; the first `claimed_` of them
  // are being made or made.
  std::deque<std::unique_ptr<RowBatch>> queue_;
  std::size_t claimed_ = 0;
  std::vector<std::unique_ptr<RowBatch>> spare_;
  std::vector<std::thread> threads_;
  bool started_ = false;
  bool stop_ = false;
  std::uint64_t rowsWritten_ = 0;
};

// Threads that make rows' text beside the walking thread.
unsigned RowWorkers(const RowExtras& extras) {
  // A front end's extras are called in row order on the walking thread.
  if (extras) return 0;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
}

}  // namespace

void PrintNodeRowsHeader(const CliContext& context, bool fullPath) {
  context.PrintHeader(std::string(fullPath ? "Path" : "Name") + "\tAttribute\tsize\tcreate time\tFile inode number");
}

void PrintNodeRow(const CliContext& context, ExtVolume& volume, const FileNode& node, const std::string& path,
                  bool fullPath, const RowExtras& extras) {
  LinkProbe links(volume);
  const auto target = links.TargetOf(node);
  const RowStyle style{volume.nodes(), context.options.json, fullPath, extras};
  TimeColumn time;
  std::string line;
  AppendRow(line, style, time, node, BasePath(path, style.json), false, target ? &*target : nullptr);
  context.PrintLine(line);
}

bool PrintDirectoryRows(CliContext& context, ExtVolume& volume, std::uint32_t slot, const std::string& base,
                        bool recursive, const RowExtras& extras) {
  const InodeMap& map = volume.nodes();
  const RowStyle style{map, context.options.json, recursive, extras};
  LinkProbe links(volume);
  // After a scan that Ctrl-C stopped, what it found is listed in full; a
  // listing stops only for an interrupt that arrives while it runs.
  const bool watch = !Interrupted();
  RowPipeline pipeline(style, context.out, watch, RowWorkers(extras));
  // Depth first. `path` holds the path of the deepest open folder (stored
  // in JSON, shown in text); each open folder remembers how much of it is
  // its own. A batch holds each folder's path once for its rows. An
  // explicit stack keeps deep trees off the call stack.
  struct Pending {
    std::uint32_t child;
    std::size_t prefixLength;
  };
  std::string path = style.json || recursive ? BasePath(base, style.json) : std::string();
  std::vector<Pending> stack{{map.At(slot).firstChild, path.size()}};
  // Which folder's path the filling batch holds last: a count of the
  // stack's changes, and where it is.
  std::uint64_t stackChanges = 0;
  std::uint64_t prefixChanges = ~std::uint64_t{0};
  std::uint32_t prefixOffset = 0;
  bool stopped = false;
  while (!stack.empty()) {
    if (watch && Interrupted()) {
      stopped = true;
      break;
    }
    Pending& top = stack.back();
    if (top.child == kNoSlot) {
      stack.pop_back();
      ++stackChanges;
      continue;
    }
    const std::uint32_t current = top.child;
    const FileNode& node = map.At(current);
    top.child = node.nextSibling;
    if (node.kind == kKindOther) continue;
    RowBatch& batch = pipeline.filling();
    if (prefixChanges != stackChanges || batch.rows.empty()) {
      prefixChanges = stackChanges;
      prefixOffset = static_cast<std::uint32_t>(batch.prefixes.size());
      batch.prefixes.append(path, 0, top.prefixLength);
    }
    std::uint32_t target = kNoTarget;
    if (auto link = links.TargetOf(node)) {
      target = static_cast<std::uint32_t>(batch.targets.size());
      batch.targets.push_back(std::move(*link));
    }
    batch.rows.push_back({current, prefixOffset, static_cast<std::uint32_t>(top.prefixLength), target});
    if (recursive && IsDirectoryKind(node.kind) && node.firstChild != kNoSlot) {
      path.resize(top.prefixLength);
      path += '/';
      if (style.json) {
        path += map.Name(node);
      } else {
        AppendNameText(path, map.Name(node));
      }
      stack.push_back({node.firstChild, path.size()});
      ++stackChanges;
    }
    if (batch.rows.size() >= kBatchRows && !pipeline.HandIn()) {
      stopped = true;
      break;
    }
  }
  if (!stopped && !pipeline.Finish()) stopped = true;
  if (stopped) {
    std::fflush(context.out);
    std::fprintf(stderr, "ferrox: stopped after %llu entries\n", static_cast<unsigned long long>(pipeline.rowsWritten()));
    context.exitStatus = kExitStopped;
    return false;
  }
  return true;
}

}  // namespace ferrox::cli
