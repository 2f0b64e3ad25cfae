// The walk from the root linked on several threads: once every folder it
// meets is read ahead and no node is named twice, the subtrees below the
// top of the tree touch disjoint nodes, so they are linked side by side.
// The tree is the one the serial walk links: the same parents, children
// and their order, counts and unreadable blocks; only where the names lie
// in the arena differs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "extfs/directory_walker.h"
#include "extfs/ext_volume.h"
#include "storage/notifier.h"

namespace ferrox {

namespace {

// Subtrees are shared out in pieces of at most this share of all entries,
// so that the threads finish together.
constexpr std::uint64_t kShardsPerThread = 8;

// The subtrees below the root linked apart: their folders, in ascending
// slot order, and the bytes of the names each adds.
struct ShardPlan {
  std::vector<std::uint32_t> folders;
  std::vector<std::uint64_t> nameBytes;  // by folder, as `folders`
};

// Which subtrees are linked apart; none when the walk must run serially:
// a folder it would meet is not read ahead, or a node would be named twice
// or is in the tree already. When the walk starts, the root is the only
// node in the tree (the scattered root takes inode 0, which no entry
// names), and preparing noted entries that name it as naming it twice.
ShardPlan PlanShards(const PreparedDirectories& prepared, std::uint32_t rootSlot, unsigned threads) {
  if (prepared.namesNodeTwice) return {};
  struct Folder {
    std::uint32_t slot;
    std::uint32_t parent;  // index in `order`; the root's is its own
    std::uint64_t entries;
    std::uint64_t nameBytes;
  };
  // Depth first from the root; a folder comes after its parent. No node
  // is named twice, so no folder comes twice.
  std::vector<Folder> order;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{rootSlot, 0}};
  while (!stack.empty()) {
    const auto [slot, parent] = stack.back();
    stack.pop_back();
    const PreparedDirectories::Directory* directory = prepared.Find(slot);
    if (directory == nullptr) return {};
    const auto self = static_cast<std::uint32_t>(order.size());
    order.push_back({slot, parent, directory->entryCount, directory->nameBytes});
    for (const std::uint32_t folder : prepared.Folders(*directory)) stack.emplace_back(folder, self);
  }
  // Each folder's subtree, children before parents.
  for (std::size_t i = order.size(); i-- > 1;) {
    order[order[i].parent].entries += order[i].entries;
    order[order[i].parent].nameBytes += order[i].nameBytes;
  }
  const std::uint64_t limit =
      std::max<std::uint64_t>(1, order.front().entries / (static_cast<std::uint64_t>(threads) * kShardsPerThread));
  // The largest subtrees within the limit, below folders beyond it.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> shards;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (order[i].entries <= limit && order[order[i].parent].entries > limit) {
      shards.emplace_back(order[i].slot, order[i].nameBytes);
    }
  }
  std::sort(shards.begin(), shards.end());
  ShardPlan plan;
  for (const auto& [slot, bytes] : shards) {
    plan.folders.push_back(slot);
    plan.nameBytes.push_back(bytes);
  }
  return plan;
}

}  // namespace

bool ExtVolume::LinkInParallel(std::uint32_t rootSlot, const PreparedDirectories& prepared) {
  InodeMap& map = open_.tree.inodes;
  // A damaged map is counted as its node is linked, into one table.
  if (!utf8Names_ || prepared.empty() || open_.tree.HasDamagedMaps()) return false;
  const unsigned threads = DecodeThreadsFor(prepared.directories.size());
  if (threads <= 1) return false;
  ShardPlan plan;
  try {
    plan = PlanShards(prepared, rootSlot, threads);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (plan.folders.size() < 2) return false;

  // The top of the tree first, on this thread, as the serial walk links it;
  // the shards' folders are linked into their parents, not entered.
  std::vector<std::uint32_t> met;
  DirectoryWalker top(*this, /*linkSecondNames=*/true, &prepared);
  top.DeferFolders(plan.folders, &met);
  if (!top.Walk(rootSlot)) return true;  // stopped: the tree stays as far as it got

  // Each subtree writes its names straight into its own stretch of the
  // arena, in the order the subtrees were met.
  std::vector<LinkShard> results(met.size());
  {
    // The name bytes of each subtree met, looked up once.
    std::vector<std::uint64_t> nameBytes(met.size());
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < met.size(); ++i) {
      const auto at = std::lower_bound(plan.folders.begin(), plan.folders.end(), met[i]) - plan.folders.begin();
      nameBytes[i] = plan.nameBytes[static_cast<std::size_t>(at)];
      bytes += nameBytes[i];
    }
    char* arena = nullptr;
    std::uint32_t base = 0;
    try {
      arena = map.ExtendNames(bytes, &base);
    } catch (const std::bad_alloc&) {
      arena = nullptr;
    }
    if (arena == nullptr) {
      // The rest of the tree is linked on this thread.
      for (const std::uint32_t folder : met) DirectoryWalker(*this, true, &prepared).Walk(folder);
      return true;
    }
    for (std::size_t i = 0; i < met.size(); ++i) {
      results[i].names = arena;
      results[i].base = base;
      arena += nameBytes[i];
      base += static_cast<std::uint32_t>(nameBytes[i]);
    }
  }
  std::atomic<std::uint64_t> linked{0};
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  bool outOfMemory = false;
  auto work = [&] {
    try {
      for (std::size_t i = next.fetch_add(1); i < met.size(); i = next.fetch_add(1)) {
        results[i].linked = &linked;
        DirectoryWalker(*this, /*linkSecondNames=*/true, &prepared, &results[i]).Walk(met[i]);
      }
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex);
      outOfMemory = true;
    }
    std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };
  auto counted = [&](int change) {
    std::lock_guard lock(mutex);
    running += change;
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    counted(+1);
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      counted(-1);
      break;
    }
  }
  if (workers.empty()) {
    counted(+1);
    work();  // no thread could start: this one links all
  }
  // The progress is stepped from here, where the sink may be called: one
  // step for each entry the shards link, as the serial walk steps.
  std::uint64_t stepped = 0;
  auto stepTo = [&](std::uint64_t entries) {
    for (; stepped < entries; ++stepped) operation_.StepOnly();
  };
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(1), [&] { return running == 0; })) {
      lock.unlock();
      stepTo(linked.load(std::memory_order_relaxed));
      lock.lock();
    }
  }
  for (std::thread& worker : workers) worker.join();

  // The subtrees' counts go into the tree's.
  FileTree& tree = open_.tree;
  std::uint64_t shardEntries = 0;
  for (const LinkShard& shard : results) {
    tree.fileCount += shard.files;
    tree.dirCount += shard.dirs;
    tree.totalFileBytes += shard.fileBytes;
    open_.fileSystem.unreadableBlocks += shard.unreadableBlocks;
    tree.cycleEntries += shard.cycleEntries;
    shardEntries += shard.linkedEntries;
  }
  stepTo(shardEntries);
  subtreesLinkedApart_ = met.size();
  if (outOfMemory) Notify(kMemoryErrorText, "error");
  return true;
}

}  // namespace ferrox
