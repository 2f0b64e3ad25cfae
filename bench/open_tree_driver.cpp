// Opens an EXT image (file system at sector START, default 0), builds its
// trees and prints the recursive listing `ferrox ls -r` prints. On stderr:
// the build time, the node count and the inode map's memory per node.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "present/file_list_text.h"
#include "storage/text_format.h"
#include "volumes/fs_probes.h"

using namespace ferrox;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: open_tree_driver IMAGE [START_SECTOR] [--no-list]\n");
    return 2;
  }
  const std::string image = argv[1];
  const std::uint64_t start = argc > 2 && argv[2][0] != '-' ? std::strtoull(argv[2], nullptr, 10) : 0;
  const bool list = !(argc > 2 && std::string(argv[argc - 1]) == "--no-list");

  const auto began = std::chrono::steady_clock::now();
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = image;
  record.startSector = start;
  if (auto device = OpenDevice(image)) record.fsName = ProbeExtAt(*device, start + 2);
  if (!volume.ConfigureForPartition(record) || !volume.BuildTree()) {
    std::fprintf(stderr, "cannot open %s\n", image.c_str());
    return 1;
  }
  const auto built = std::chrono::steady_clock::now();

  std::size_t rows = 0;
  if (list) {
    const InodeMap& map = volume.tree().inodes;
    // Depth first, as `ferrox ls -r` lists. `path` holds the escaped path
    // of the node being listed; each open folder remembers how much of it
    // is its own, so a row costs its name and fields, never its whole path
    // built again. Rows go out through one buffer.
    struct Pending {
      std::uint32_t child;
      std::size_t prefixLength;
    };
    std::vector<Pending> stack{{map.At(volume.tree().roots.front()).firstChild, 0}};
    std::string path;
    std::string out;
    constexpr std::size_t kFlushBytes = 1 << 20;
    out.reserve(kFlushBytes + 4096);
    std::uint32_t lastTime = 0;
    std::string timeText = FormatUnixTime(0);
    while (!stack.empty()) {
      Pending& top = stack.back();
      if (top.child == kNoSlot) {
        stack.pop_back();
        continue;
      }
      const FileNode& node = map.At(top.child);
      top.child = node.nextSibling;
      if (node.kind == kKindOther) continue;
      path.resize(top.prefixLength);
      path += '/';
      AppendEscapedUtf8(path, map.Name(node));
      out += path;
      out += '\t';
      out += KindText(node.kind);
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<int>(node.origin)).ptr);
      out += '\t';
      AppendByteCount(out, node.size);
      out += '\t';
      // Files of one folder mostly share a change time.
      if (node.changeTime != lastTime) {
        lastTime = node.changeTime;
        timeText.clear();
        AppendUnixTime(timeText, lastTime);
      }
      out += timeText;
      out += '\t';
      out.append(digits, std::to_chars(digits, digits + sizeof digits, node.inodeNumber).ptr);
      out += '\n';
      if (out.size() >= kFlushBytes) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
      ++rows;
      if ((node.kind == kKindDirectory || node.kind == kKindDeletedDirectory) && node.firstChild != kNoSlot) {
        stack.push_back({node.firstChild, path.size()});
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  const auto listed = std::chrono::steady_clock::now();
  const double buildSeconds = std::chrono::duration<double>(built - began).count();
  const double listSeconds = std::chrono::duration<double>(listed - built).count();
  const std::size_t nodes = volume.tree().inodes.nodeCount();
  const std::size_t bytes = volume.tree().inodes.MemoryBytes();
  std::fprintf(stderr, "build %.3f s, list %.3f s, rows %zu, nodes %zu, inode map %zu bytes, %.1f bytes/node\n",
               buildSeconds, listSeconds, rows, nodes, bytes, nodes ? static_cast<double>(bytes) / nodes : 0.0);
  std::fprintf(stderr, "folders read ahead %llu, subtrees linked apart %llu\n",
               static_cast<unsigned long long>(volume.foldersReadAhead()),
               static_cast<unsigned long long>(volume.subtreesLinkedApart()));
  // What a 100-million-inode file system would need, by the sizes in use
  // (per node: the node, its index entry and its map; per directory entry:
  // its name bytes) and by the process's peak, each scaled to 100 million
  // inodes named once each, against the 24 GiB the smallest machine has.
  // The peak holds fixed costs too (code, buffers, the decode threads'
  // batches), so its projection errs high.
  if (nodes != 0) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const InodeMap& map = volume.tree().inodes;
    const TreeTotals totals = volume.Totals();
    const double entries = static_cast<double>(totals.files) + static_cast<double>(totals.dirs);
    const double peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    const double nameBytes = static_cast<double>(map.NameBytes());
    const double perNode = (static_cast<double>(bytes) - nameBytes) / static_cast<double>(nodes);
    const double perEntry = entries > 0 ? nameBytes / entries : 0.0;
    constexpr double kProjectedInodes = 100e6;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    constexpr double kMachineGiB = 24.0;
    const double mapGiB = (perNode + perEntry) * kProjectedInodes / kGiB;
    const double processGiB = peakBytes / static_cast<double>(nodes) * kProjectedInodes / kGiB;
    std::fprintf(stderr,
                 "memory: node %zu bytes, per node with index and map %.1f bytes, per directory entry %.1f bytes "
                 "(%.0f entries), process peak %.1f bytes/node\n",
                 sizeof(FileNode), perNode, perEntry, entries, peakBytes / static_cast<double>(nodes));
    std::fprintf(stderr,
                 "100,000,000 inodes: inode map %.1f GiB, process %.1f GiB of a %.0f GiB machine (%s)\n", mapGiB,
                 processGiB, kMachineGiB, processGiB <= kMachineGiB ? "fits" : "does not fit");
  }
  return 0;
}
