#include "tools/image_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/timed_reader.h"

namespace ferrox {
namespace {

// Chunks between two saves of the map while a copy runs.
constexpr std::uint64_t kChunksPerMapSave = 256;

class Copier {
 public:
  Copier(const ImageCopyJob& job, RescueMap& map, const ImageCopyOptions& options, ImageListener& listener,
         ProgressSink& sink)
      : job_(job), map_(map), options_(options), listener_(listener), sink_(sink), reader_(*job.source) {}

  ImageCopyResult Run() {
    const std::uint64_t chunk = options_.chunkBytes;
    const std::uint64_t chunks = (job_.size + chunk - 1) / chunk;
    sink_.Begin(chunks, 1);
    listener_.Started((job_.size + kImageSectorBytes - 1) / kImageSectorBytes);
    bool finished = Pass(options_.fastFirst);
    if (finished && options_.fastFirst && Untried()) finished = Pass(false);
    reader_ahead_.reset();
    errno = 0;
    if (!job_.target->Flush()) {
      writeFailed_ = true;
      if (result_.writeError == 0) result_.writeError = errno != 0 ? errno : EIO;
    }
    if (writeFailed_) {
      result_.end = ImageEnd::kWriteFailed;
    } else if (!finished || Untried()) {
      result_.end = ImageEnd::kStopped;
      sink_.SetPosition(0);
    } else {
      result_.end = ImageEnd::kComplete;
    }
    map_.finished = result_.end == ImageEnd::kComplete;
    SaveMap();
    return result_;
  }

 private:
  std::uint64_t MapPosition(std::uint64_t sourcePosition) const { return job_.mapBase + sourcePosition; }

  bool Untried() const { return map_.BytesWith(RescueMap::kUntried) != 0; }

  void SaveMap() {
    if (!options_.mapPath.empty()) map_.Save(options_.mapPath);
  }

  // Whole chunk still untried: read it in one request.
  bool WholeUntried(std::uint64_t position, std::uint64_t length) const {
    const auto runs = map_.RunsIn(MapPosition(position), length);
    return runs.size() == 1 && runs.front().status == RescueMap::kUntried && runs.front().size == length;
  }

  // One pass over the window; false when it ended early (stop, write failure).
  bool Pass(bool fast) {
    const std::uint64_t end = job_.sourceStart + job_.size;
    std::uint64_t index = 0;
    for (std::uint64_t position = job_.sourceStart; position < end; position += options_.chunkBytes, ++index) {
      if (sink_.StopRequested()) return false;
      const std::uint64_t length = std::min<std::uint64_t>(options_.chunkBytes, end - position);
      map_.currentPosition = MapPosition(position);
      if (!Chunk(position, length, end, fast)) return false;
      if (!bad_.empty()) {
        listener_.BadSectors(bad_);
        bad_.clear();
      }
      listener_.SectorsHandled(result_.sectorsHandled, result_.bytesRead);
      if ((index + 1) % kChunksPerMapSave == 0) SaveMap();
    }
    return true;
  }

  bool Chunk(std::uint64_t position, std::uint64_t length, std::uint64_t end, bool fast) {
    if (!WholeUntried(position, length)) return Mixed(position, length);

    std::shared_ptr<ReadRequest> request;
    if (reader_ahead_ && reader_ahead_->offset == position && reader_ahead_->length == length) {
      request = std::move(reader_ahead_);
    } else {
      reader_ahead_.reset();
      request = reader_.Start(position, length, sink_);
    }
    if (!request) return false;
    const bool arrived = reader_.Wait(request, options_.chunkWait);
    const std::size_t got = arrived ? request->bytes : 0;
    if (got == length) {
      // Read the next chunk while this one is written.
      const std::uint64_t next = position + length;
      if (next < end && !sink_.StopRequested()) {
        const std::uint64_t nextLength = std::min<std::uint64_t>(options_.chunkBytes, end - next);
        if (WholeUntried(next, nextLength)) reader_ahead_ = reader_.Start(next, nextLength, sink_);
      }
      if (!Write(position, request->buffer.data(), length)) return false;
      map_.Mark(MapPosition(position), length, RescueMap::kCopied);
      result_.bytesRead += length;
      Handled(length);
      sink_.Step();
      return true;
    }
    if (fast) {
      // Keep the whole sectors that arrived; the rest waits for the pass
      // that retries sector by sector.
      const std::uint64_t kept = got / kImageSectorBytes * kImageSectorBytes;
      if (kept > 0) {
        if (!Write(position, request->buffer.data(), kept)) return false;
        map_.Mark(MapPosition(position), kept, RescueMap::kCopied);
        result_.bytesRead += kept;
        Handled(kept);
      }
      return true;
    }
    request.reset();
    return Sectors(position, length);
  }

  // A chunk partly done by an earlier run or pass: copied runs are skipped,
  // the others are read sector by sector.
  bool Mixed(std::uint64_t position, std::uint64_t length) {
    reader_ahead_.reset();
    for (const auto& run : map_.RunsIn(MapPosition(position), length)) {
      if (run.status == RescueMap::kCopied) continue;
      if (!Sectors(run.position - job_.mapBase, run.size)) return false;
    }
    return true;
  }

  // Re-reads a failed area past the cache, one logical block of the source
  // at a time: a buffered read fails the whole cached folio around a bad
  // block (16 KiB for one bad 4 KiB block), a direct read only the block.
  // Of a block that still fails, the whole sectors that arrived are kept
  // and the others filled and listed.
  bool Sectors(std::uint64_t position, std::uint64_t length) {
    const std::uint64_t end = position + length;
    std::uint64_t at = position;
    while (at < end) {
      const std::uint64_t blockEnd = std::min<std::uint64_t>(end, (at / blockBytes_ + 1) * blockBytes_);
      const std::size_t size = static_cast<std::size_t>(blockEnd - at);
      std::shared_ptr<ReadRequest> request;
      const std::size_t got = reader_.Read(at, size, options_.sectorWait, sink_, request, ReadPath::kDirect);
      if (!request) return false;  // stopped while a hung read was pending
      const std::size_t kept = got >= size ? size : got / kImageSectorBytes * kImageSectorBytes;
      if (kept > 0) {
        if (!Write(at, request->buffer.data(), kept)) return false;
        map_.Mark(MapPosition(at), kept, RescueMap::kCopied);
        result_.bytesRead += kept;
        Handled(kept);
      }
      for (std::uint64_t sector = at + kept; sector < blockEnd; sector += kImageSectorBytes) {
        const std::size_t fillSize =
            static_cast<std::size_t>(std::min<std::uint64_t>(kImageSectorBytes, blockEnd - sector));
        std::memset(fill_, kImageFillByte, sizeof fill_);
        bad_.push_back(MapPosition(sector) / kImageSectorBytes);
        ++result_.badSectors;
        if (!Write(sector, fill_, fillSize)) return false;
        map_.Mark(MapPosition(sector), fillSize, RescueMap::kBad);
        Handled(fillSize);
      }
      if (sink_.StopRequested()) return false;
      at = blockEnd;
    }
    return true;
  }

  // The source's logical block when it is whole sectors, else one sector.
  static std::uint64_t RetryBlockBytes(const Device& source) {
    const std::uint64_t size = source.LogicalBlockSize();
    return size != 0 && size % kImageSectorBytes == 0 ? size : kImageSectorBytes;
  }

  bool Write(std::uint64_t position, const void* data, std::uint64_t length) {
    const std::uint64_t at = job_.targetStart + (position - job_.sourceStart);
    errno = 0;
    if (job_.target->WriteAt(at, data, static_cast<std::size_t>(length)) != length) {
      writeFailed_ = true;
      // A full target and a failing one are told apart by the reason.
      if (result_.writeError == 0) result_.writeError = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  void Handled(std::uint64_t bytes) {
    handledBytes_ += bytes;
    result_.sectorsHandled = (handledBytes_ + kImageSectorBytes - 1) / kImageSectorBytes;
  }

  const ImageCopyJob& job_;
  RescueMap& map_;
  const ImageCopyOptions& options_;
  ImageListener& listener_;
  ProgressSink& sink_;
  TimedReader reader_;
  const std::uint64_t blockBytes_ = RetryBlockBytes(*job_.source);
  std::shared_ptr<ReadRequest> reader_ahead_;
  std::vector<std::uint64_t> bad_;
  std::uint8_t fill_[kImageSectorBytes];
  std::uint64_t handledBytes_ = 0;
  bool writeFailed_ = false;
  ImageCopyResult result_;
};

}  // namespace

ImageCopyResult CopyImage(const ImageCopyJob& job, RescueMap& map, const ImageCopyOptions& options,
                          ImageListener& listener, ProgressSink& sink) {
  if (!job.source || !job.target || options.chunkBytes == 0 || options.chunkBytes % kImageSectorBytes != 0) {
    return ImageCopyResult{ImageEnd::kWriteFailed, 0, 0, 0};
  }
  Copier copier(job, map, options, listener, sink);
  return copier.Run();
}

}  // namespace ferrox
