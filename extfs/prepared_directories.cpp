// The folders of a volume read and parsed on several threads ahead of the
// tree walk: the order the walk links entries in decides the tree, but
// reading and parsing the folders does not depend on it, and is most of
// the walk's time on a large volume.
#include "extfs/prepared_directories.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "extfs/data_runs.h"
#include "extfs/dir_entry.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"

namespace ferrox {

namespace {

// Folder bytes above which folders are not prepared ahead: their entries
// would take about as much memory again while the walk runs.
constexpr std::uint64_t kPreparedFolderBytesCap = 1ull << 30;

}  // namespace

const PreparedDirectories::Directory* PreparedDirectories::Find(std::uint32_t slot) const {
  const auto found = std::lower_bound(directories.begin(), directories.end(), slot,
                                      [](const Directory& d, std::uint32_t s) { return d.slot < s; });
  return found != directories.end() && found->slot == slot ? &*found : nullptr;
}

bool ExtVolume::PrepareDirectories(std::uint64_t blockBudget, std::uint32_t rootSlot, PreparedDirectories& out) {
  ExtFileSystem& fs = open_.fileSystem;
  const FileTree& tree = open_.tree;
  const InodeMap& map = tree.inodes;
  const std::uint32_t bs = fs.blockSize();
  const std::span<const std::uint32_t> folders = folderSlots_;
  if (bs == 0 || folderBytes_ > kPreparedFolderBytesCap) return false;
  const unsigned threads = DecodeThreadsFor(folders.size());
  if (threads <= 1) return false;

  // Each worker notes the nodes its entries name in a bitmap of its own
  // (shared bits would make the threads wait on each other); a node named
  // twice, by one worker's entries or by two workers', is a hard link or
  // damage, which the walk links by its order alone.
  struct Worker {
    PreparedDirectories::Part part;
    std::vector<PreparedDirectories::Directory> directories;
    std::vector<std::uint8_t> data;
    std::vector<std::uint64_t> named;
    bool namesNodeTwice = false;
  };
  std::vector<Worker> workers(threads);
  const std::size_t bitmapWords = map.nodeCount() / 64 + 1;
  try {
    for (Worker& worker : workers) worker.named.assign(bitmapWords, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::atomic<std::size_t> nextFolder{0};
  std::atomic<std::uint64_t> blocksTaken{0};
  // Set when the folders would take more blocks than the walk may read (a
  // damaged map repeats blocks), memory runs out, or a stop is asked for:
  // then nothing prepared is used.
  std::atomic<bool> abandon{false};

  auto prepareOne = [&](Worker& worker, std::uint32_t slot) {
    const FileNode& node = map.At(slot);
    // A folder held in its inode is read by the walk.
    if (DataHeldInNode(*this, node)) return;
    PreparedDirectories::Directory directory;
    directory.slot = slot;
    PreparedEntryList& list = worker.part.list;
    directory.firstEntry = list.entries.size();
    const std::uint64_t selfBefore = list.selfEntries;
    DataRunCursor runs = NodeDataRuns(fs, map, node);
    DataRun run;
    for (;;) {
      bool more = runs.Next(&run, kDirectoryRunBlocks);
      // Preallocated extents hold no entries.
      while (more && run.unwritten) more = runs.Next(&run, kDirectoryRunBlocks);
      if (!more) break;
      if (blocksTaken.fetch_add(run.length) + run.length > blockBudget) {
        abandon = true;
        return;
      }
      directory.blocksRead += run.length;
      worker.data.assign(static_cast<std::size_t>(run.length) * bs, 0);
      // A block that cannot be read is zeros: no entries.
      directory.unreadableBlocks += ReadRunSalvaging(fs, BlockNumber(run.physical), worker.data);
      PrepareEntries(fs, tree, slot, worker.data, bs, list);
    }
    directory.unreadableBlocks += runs.unreadableMapBlocks();
    directory.entryCount = list.entries.size() - directory.firstEntry;
    directory.selfEntries = list.selfEntries - selfBefore;
    directory.firstFolder = worker.part.folders.size();
    for (std::size_t i = directory.firstEntry; i < list.entries.size(); ++i) {
      const PreparedEntry& entry = list.entries[i];
      if (entry.slot == kNoSlot) continue;
      std::uint64_t& word = worker.named[entry.slot / 64];
      const std::uint64_t bit = std::uint64_t{1} << (entry.slot % 64);
      if ((word & bit) != 0) worker.namesNodeTwice = true;
      word |= bit;
      directory.nameBytes += entry.nameLength;
      if (!entry.isFile) worker.part.folders.push_back(entry.slot);
    }
    directory.folderCount = worker.part.folders.size() - directory.firstFolder;
    worker.directories.push_back(directory);
  };
  // Workers take one folder at a time: a large one does not hold up the
  // rest.
  auto work = [&](Worker& worker) {
    try {
      for (;;) {
        const std::size_t next = nextFolder.fetch_add(1);
        if (next >= folders.size() || abandon || operation_.StopRequested()) return;
        prepareOne(worker, folders[next]);
      }
    } catch (const std::bad_alloc&) {
      abandon = true;
    }
  };
  std::vector<std::thread> running;
  running.reserve(threads);
  for (Worker& worker : workers) {
    try {
      running.emplace_back(work, std::ref(worker));
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: those that started do the work
    }
  }
  if (running.empty()) return false;
  for (std::thread& thread : running) thread.join();
  if (abandon || operation_.StopRequested()) return false;

  try {
    std::size_t count = 0;
    for (const Worker& worker : workers) count += worker.directories.size();
    out.directories.reserve(count);
    out.parts.reserve(workers.size());
    for (std::uint32_t part = 0; part < workers.size(); ++part) {
      for (PreparedDirectories::Directory directory : workers[part].directories) {
        directory.part = part;
        out.directories.push_back(directory);
      }
      out.parts.push_back(std::move(workers[part].part));
    }
  } catch (const std::bad_alloc&) {
    out = PreparedDirectories{};
    return false;
  }
  std::sort(out.directories.begin(), out.directories.end(),
            [](const auto& a, const auto& b) { return a.slot < b.slot; });
  // The root counts as named already: an entry naming it is one too many.
  // The first worker's bitmap gathers the others'.
  std::vector<std::uint64_t>& seen = workers.front().named;
  for (std::size_t t = 0; t < workers.size(); ++t) {
    out.namesNodeTwice = out.namesNodeTwice || workers[t].namesNodeTwice;
    if (t == 0) continue;
    for (std::size_t w = 0; w < bitmapWords; ++w) {
      if ((seen[w] & workers[t].named[w]) != 0) out.namesNodeTwice = true;
      seen[w] |= workers[t].named[w];
    }
  }
  if (rootSlot / 64 < bitmapWords && (seen[rootSlot / 64] >> (rootSlot % 64) & 1) != 0) out.namesNodeTwice = true;
  return true;
}

}  // namespace ferrox
