/*
 * Builds a description of one inode in the manner of debugfs, as text lines and as a JSON object
 * side by side. DescribeInode reads the raw inode again from the file system for its metadata but
 * takes the block map from the tree's node. Extents are listed as they are; a classic block map is
 * read as runs, with the indirect blocks placed among them. The small helpers format single
 * values, and the data runs are collected once for both outputs.
 */
#include "cli/inode_stat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>

#include "extfs/data_runs.h"
#include "extfs/inode_data.h"
#include "extfs/inode_metadata.h"
#include "volumes/ext_layout.h"

namespace ferrox::cli {
namespace {

__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, which can exceed the buffer. The
  // minimum keeps the copy within the 255 characters actually stored, so longer text is cut.
  return length < 0 ? std::string() : std::string(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

// Only the type bits are compared: mode 0x81A4 is 0x8000, a regular file, with permissions 0644.
const char* TypeName(std::uint16_t mode) {
  switch (mode & kModeTypeMask) {
    case 0x8000: return "regular";
    case 0x4000: return "directory";
    case 0xA000: return "symlink";
    case 0x1000: return "FIFO";
    case 0xC000: return "socket";
    case 0x2000: return "character special";
    case 0x6000: return "block special";
    default: return "bad type";
  }
}

std::string TimeText(const InodeTime& time) {
  const auto seconds = static_cast<std::time_t>(time.seconds);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return "?";
  char text[64];
  // A result of 0 means the text did not fit and the buffer's content is unspecified, so it must
  // not be returned.
  if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y %z", &local) == 0) return "?";
  return text;
}

// The second hex word holds the nanoseconds shifted up by two, with bits 32 and 33 of the seconds
// below them. Seconds 0x100000005 with 1 nanosecond print as 0x00000005:00000005.
std::string TimeLine(const char* label, const InodeTime& time) {
  return Printf("%6s: 0x%08x:%08x -- %s", label, static_cast<unsigned>(time.seconds & 0xFFFFFFFF),
                time.nanoseconds << 2 | static_cast<unsigned>((time.seconds >> 32) & 3), TimeText(time).c_str());
}

JsonObject TimeJson(const InodeTime& time) {
  return JsonObject().Add("seconds", time.seconds).Add("nanoseconds", static_cast<std::uint64_t>(time.nanoseconds));
}

// The end is inclusive: first 10 with count 3 gives "10-12". A count of 0 or 1 prints the first
// number alone.
std::string Range(std::uint64_t first, std::uint64_t count) {
  return count > 1 ? std::to_string(first) + "-" + std::to_string(first + count - 1) : std::to_string(first);
}

}  // namespace

std::optional<InodeStat> DescribeInode(ExtVolume& volume, const FileNode& node) {
  // Nodes of other origins are refused before any read, and an inode that cannot be read or
  // decoded gives the same empty result.
  if (node.origin != kOriginFileSystem && node.origin != kOriginDeletedInode) return std::nullopt;
  const auto raw = ReadRawInode(volume.fileSystem(), node.inodeNumber);
  const auto meta = raw ? DecodeInodeMetadata(*raw) : std::nullopt;
  if (!meta) return std::nullopt;
  InodeStat stat;
  const unsigned permissions = meta->mode & 07777;
  stat.lines.push_back(Printf("Inode: %u   Type: %s    Mode:  0%03o   Flags: 0x%x", node.inodeNumber,
                              TypeName(meta->mode), permissions, meta->flags));
  stat.lines.push_back(Printf("User: %5u   Group: %5u   Size: %llu", meta->uid, meta->gid,
                              static_cast<unsigned long long>(meta->size)));
  stat.lines.push_back(Printf("Links: %u   Blockcount: %llu", meta->links,
                              static_cast<unsigned long long>(meta->blocks512)));
  stat.lines.push_back(TimeLine("ctime", meta->ctime));
  stat.lines.push_back(TimeLine("atime", meta->atime));
  stat.lines.push_back(TimeLine("mtime", meta->mtime));
  if (meta->crtime) stat.lines.push_back(TimeLine("crtime", *meta->crtime));
  // A zero deletion time means none is recorded, so the line is left out here and the key is left
  // out of the JSON.
  if (meta->dtime.seconds != 0) stat.lines.push_back(TimeLine("dtime", meta->dtime));

  std::vector<JsonObject> runs;
  std::string map;
  if (node.usesExtents) {
    for (const Extent& extent : volume.nodes().Extents(node)) {
      if (!map.empty()) map += ", ";
      // Eight blocks from logical 0 at block 100 read "(0-7):100-107"; an unwritten extent has
      // "[u]" after its logical range.
      map += "(" + Range(extent.logicalBlock, extent.length) + (extent.unwritten ? "[u]" : "") + "):" +
             Range(extent.start, extent.length);
      JsonObject run;
      run.Add("logical", static_cast<std::uint64_t>(extent.logicalBlock))
          .Add("start", extent.start)
          .Add("length", static_cast<std::uint64_t>(extent.length));
      if (extent.unwritten) run.AddTrue("unwritten");
      runs.push_back(run);
    }
    stat.lines.push_back("EXTENTS:");
  } else {
    // The data runs the block map yields, each chain's top indirect block
    // where its blocks begin, as debugfs lists them (the indirect blocks
    // inside a double or triple chain are not listed).
    const auto pointers = volume.nodes().BlockPointers(node);
    const std::uint64_t bs = volume.blockSize();
    const std::uint64_t perBlock = bs / 4;
    static const char* const kIndirect[] = {"IND", "DIND", "TIND"};
    // The first logical block each chain maps. With 4096-byte blocks an indirect block holds 1024
    // pointers, so the chains begin at 12, 1036 and 1049612.
    const std::uint64_t chainStart[] = {12, 12 + perBlock, 12 + perBlock + perBlock * perBlock};
    std::size_t nextChain = 0;
    const auto add = [&map](const std::string& item) {
      if (!map.empty()) map += ", ";
      map += item;
    };
    const auto addChainsUpTo = [&](std::uint64_t logical) {
      // nextChain only moves forward, so each chain is considered once. A chain with a zero
      // pointer does not exist and is passed over without an entry.
      for (; nextChain < 3 && chainStart[nextChain] <= logical; ++nextChain) {
        if (pointers[12 + nextChain] == 0) continue;
        add(std::string("(") + kIndirect[nextChain] + "):" + std::to_string(pointers[12 + nextChain]));
        runs.push_back(JsonObject()
                           .Add("pointer", kIndirect[nextChain])
                           .Add("block", static_cast<std::uint64_t>(pointers[12 + nextChain])));
      }
    };
    // The block count is rounded up, so 10000 bytes in 4096-byte blocks are 3 blocks. A block size
    // of 0 gives a count of 0 instead of a division by zero.
    DataRunCursor cursor(volume.fileSystem(), pointers, bs != 0 ? (node.size + bs - 1) / bs : 0);
    DataRun run;
    constexpr std::uint32_t kLongestRun = 1u << 30;
    while (cursor.Next(&run, kLongestRun)) {
      while (run.length > 0) {
        addChainsUpTo(run.logical);
        // A run that reaches into the next chain is cut where it begins.
        std::uint64_t length = run.length;
        // addChainsUpTo has just passed the chains that start at or before this block, so the next
        // start lies ahead and the piece is never empty. With 4096-byte blocks, a run of 6 from
        // logical 10 at block 500 becomes (10-11):500-501, then the IND entry if its pointer is
        // set, then (12-15):502-505.
        if (nextChain < 3 && chainStart[nextChain] < run.logical + length) length = chainStart[nextChain] - run.logical;
        add("(" + Range(run.logical, length) + "):" + Range(run.physical, length));
        runs.push_back(JsonObject().Add("logical", run.logical).Add("start", run.physical).Add("length", length));
        run.logical += length;
        run.physical += length;
        run.length -= static_cast<std::uint32_t>(length);
      }
    }
    // Lists chains whose pointer is set although no run reached them, for example when all their
    // data pointers are holes.
    addChainsUpTo(std::numeric_limits<std::uint64_t>::max());
    stat.lines.push_back("BLOCKS:");
  }
  // An inode without mapped blocks still gets this line, empty, under its heading.
  stat.lines.push_back(map);

  stat.json.Add("number", static_cast<std::uint64_t>(node.inodeNumber))
      .Add("type", TypeName(meta->mode))
      .Add("mode", Printf("0%03o", permissions))
      .Add("flags", static_cast<std::uint64_t>(meta->flags))
      .Add("uid", static_cast<std::uint64_t>(meta->uid))
      .Add("gid", static_cast<std::uint64_t>(meta->gid))
      .Add("size", meta->size)
      .Add("links", static_cast<std::uint64_t>(meta->links))
      .Add("blockcount", meta->blocks512)
      .Add("ctime", TimeJson(meta->ctime))
      .Add("atime", TimeJson(meta->atime))
      .Add("mtime", TimeJson(meta->mtime));
  if (meta->crtime) stat.json.Add("crtime", TimeJson(*meta->crtime));
  if (meta->dtime.seconds != 0) stat.json.Add("dtime", TimeJson(meta->dtime));
  // The key tells readers which form the entries have: "blocks" can mix data runs with pointer
  // entries, "extents" cannot.
  stat.json.Add(node.usesExtents ? "extents" : "blocks", runs);
  return stat;
}

}  // namespace ferrox::cli
