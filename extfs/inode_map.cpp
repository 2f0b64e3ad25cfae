/*
 * Keeps file nodes in large memory chunks and names each by its slot, its position in the order of
 * adding. The sorted keys_ and the parallel slots_ lead from an inode number to a slot, and the
 * tree links are slots as well. Names, block pointers and extents lie in shared pools, where a
 * node holds just an offset and a count. A NodeBatch gathers nodes with pools of its own, which
 * InsertBatch appends to the map's. Clear makes earlier slots and offsets invalid.
 */
#include "extfs/inode_map.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>

#include "extfs/sorted_key_search.h"

namespace ferrox {

namespace {

// A block map keeps its leading nonzero pointers; the rest read as zero.
void StorePointers(std::vector<std::uint32_t>& pool, FileNode& node, const std::array<std::uint32_t, 15>& pointers) {
  // Only trailing zeros are dropped: 7, 0, 9 and twelve zeros store three values, the zero in the
  // middle included.
  std::uint32_t used = 15;
  while (used > 0 && pointers[used - 1] == 0) --used;
  node.usesExtents = 0;
  node.heldInNode = 0;
  // Taken before the append, so it is the index of the first new element; an index stays right
  // when the pool reallocates.
  node.mapOffset = static_cast<std::uint32_t>(pool.size());
  node.mapCount = used;
  pool.insert(pool.end(), pointers.begin(), pointers.begin() + used);
}

void StoreExtents(std::vector<Extent>& pool, FileNode& node, std::span<const Extent> extents) {
  // Set for an empty span too, so an inode without extents stays distinct from a block map of
  // zeros.
  node.usesExtents = 1;
  node.heldInNode = 0;
  node.mapOffset = static_cast<std::uint32_t>(pool.size());
  node.mapCount = static_cast<std::uint32_t>(extents.size());
  pool.insert(pool.end(), extents.begin(), extents.end());
}

}  // namespace

void InodeMap::Clear() {
  nodes_.clear();
  keys_.clear();
  slots_.clear();
  names_.clear();
  pointerPool_.clear();
  extentPool_.clear();
  keys_.shrink_to_fit();
  slots_.shrink_to_fit();
  names_.shrink_to_fit();
  pointerPool_.shrink_to_fit();
  extentPool_.shrink_to_fit();
}

// Nodes are copied into raw chunk memory and never destroyed one by one.
static_assert(std::is_trivially_copyable_v<FileNode> && std::is_trivially_destructible_v<FileNode>);

void InodeMap::NodeStore::AddChunk() {
  // Twice the size is mapped so that an aligned chunk lies inside it; the
  // parts around the chunk are given back at once.
  void* memory = ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  // Rounds up to a multiple of the chunk size, which must be a power of two. With chunks of
  // 0x200000 and a start of 0x300000 the chunk begins at 0x400000, and 0x100000 bytes go back on
  // either side.
  const std::uintptr_t aligned = (start + kChunkBytes - 1) & ~(std::uintptr_t{kChunkBytes} - 1);
  if (aligned > start) ::munmap(memory, aligned - start);
  if (aligned + kChunkBytes < start + 2 * kChunkBytes) {
    ::munmap(reinterpret_cast<void*>(aligned + kChunkBytes), start + 2 * kChunkBytes - aligned - kChunkBytes);
  }
  auto* chunk = reinterpret_cast<void*>(aligned);
  ::madvise(chunk, kChunkBytes, MADV_HUGEPAGE);  // only advice: small pages work too
  // Until chunks_ holds the pointer nothing else would unmap the chunk, so a failed push_back has
  // to release it here.
  try {
    chunks_.push_back(static_cast<FileNode*>(chunk));
  } catch (...) {
    ::munmap(chunk, kChunkBytes);
    throw;
  }
}

void InodeMap::NodeStore::AppendReserved(std::vector<std::span<std::byte>>& out) {
  for (std::size_t chunk = size_ / kChunkNodes; chunk < chunks_.size(); ++chunk) {
    // Only the chunk being filled is partly used: with 1000 nodes a chunk and size_ 2500, chunk 2
    // is free from node 500 on.
    const std::size_t used = chunk == size_ / kChunkNodes ? size_ % kChunkNodes : 0;
    auto* start = reinterpret_cast<std::byte*>(chunks_[chunk] + used);
    out.emplace_back(start, kChunkBytes - used * sizeof(FileNode));
  }
}

void InodeMap::NodeStore::clear() {
  for (FileNode* chunk : chunks_) ::munmap(chunk, kChunkBytes);
  chunks_.clear();
  chunks_.shrink_to_fit();
  size_ = 0;
}

void NodeBatch::Clear() {
  nodes_.clear();
  pointerPool_.clear();
  extentPool_.clear();
}

// The stored offset counts from the start of the batch's own pool until InsertBatch shifts it.
void NodeBatch::SetBlockPointers(FileNode& node, const std::array<std::uint32_t, 15>& pointers) {
  StorePointers(pointerPool_, node, pointers);
}

void NodeBatch::SetExtents(FileNode& node, std::span<const Extent> extents) {
  StoreExtents(extentPool_, node, extents);
}

void InodeMap::Reserve(std::size_t nodes, std::size_t nameBytes) {
  nodes_.Reserve(nodes_.size() + nodes);
  keys_.reserve(keys_.size() + nodes);
  slots_.reserve(slots_.size() + nodes);
  if (nameBytes != 0) names_.reserve(names_.size() + nameBytes);
}

void InodeMap::ReserveMaps(std::size_t extents, std::size_t pointers) {
  extentPool_.reserve(extentPool_.size() + extents);
  pointerPool_.reserve(pointerPool_.size() + pointers);
}

namespace {

// Appends the capacity of `items` past its size, in pieces of at most 2 MiB.
template <typename T>
void AppendSpareCapacity(std::vector<T>& items, std::vector<std::span<std::byte>>& out) {
  constexpr std::size_t kPieceBytes = std::size_t{2} << 20;
  auto* start = reinterpret_cast<std::byte*>(items.data() + items.size());
  std::size_t bytes = (items.capacity() - items.size()) * sizeof(T);
  // start has to move before bytes shrinks, since both steps use the same minimum. 5 MiB of room
  // gives pieces of 2, 2 and 1 MiB.
  for (; bytes > 0; start += std::min(bytes, kPieceBytes), bytes -= std::min(bytes, kPieceBytes)) {
    out.emplace_back(start, std::min(bytes, kPieceBytes));
  }
}

}  // namespace

// The spans point at room that holds no elements yet; they become invalid once their container
// reallocates or is cleared. Room for names is not listed.
std::vector<std::span<std::byte>> InodeMap::ReservedMemory(std::size_t maxBytes) {
  std::vector<std::vector<std::span<std::byte>>> regions(5);
  nodes_.AppendReserved(regions[0]);
  AppendSpareCapacity(keys_, regions[1]);
  AppendSpareCapacity(slots_, regions[2]);
  AppendSpareCapacity(extentPool_, regions[3]);
  AppendSpareCapacity(pointerPool_, regions[4]);
  // The regions fill side by side: their pieces are taken in the order
  // the filling reaches them, by how far into its region each lies. What
  // lies past `maxBytes` is faulted in as it is written.
  struct Piece {
    double at;
    std::span<std::byte> memory;
  };
  std::vector<Piece> pieces;
  for (const auto& region : regions) {
    for (std::size_t i = 0; i < region.size(); ++i) {
      // A region of four pieces gets 0, 0.25, 0.5 and 0.75, one of two gets 0 and 0.5.
      pieces.push_back({static_cast<double>(i) / static_cast<double>(region.size()), region[i]});
    }
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
  std::vector<std::span<std::byte>> out;
  std::size_t bytes = 0;
  for (const Piece& piece : pieces) {
    // Stops at the first piece that does not fit, even if a later one would, so the result is an
    // unbroken start of the filling order.
    if (bytes + piece.memory.size() > maxBytes) break;
    bytes += piece.memory.size();
    out.push_back(piece.memory);
  }
  return out;
}

void PrefaultMemory(std::span<std::byte> memory) {
  // Whole pages inside the range: madvise takes nothing else.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(memory.data()) + page - 1) & ~(page - 1);
  // The start rounds up and the end down: with 4096-byte pages, 0x1800 to 0x4800 becomes 0x2000 to
  // 0x4000. A range without a whole page leaves end at or below begin.
  const auto end = (reinterpret_cast<std::uintptr_t>(memory.data()) + memory.size()) & ~(page - 1);
  // Only advice: a kernel without it faults the pages in as they are written.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void InodeMap::InsertBatch(const NodeBatch& batch) {
  // Both bases must be read before the pools grow: with 100 extents present, batch offset 4
  // becomes 104.
  const auto pointerBase = static_cast<std::uint32_t>(pointerPool_.size());
  const auto extentBase = static_cast<std::uint32_t>(extentPool_.size());
  pointerPool_.insert(pointerPool_.end(), batch.pointerPool_.begin(), batch.pointerPool_.end());
  extentPool_.insert(extentPool_.end(), batch.extentPool_.begin(), batch.extentPool_.end());
  for (FileNode node : batch.nodes_) {
    if (node.usesExtents) {
      node.mapOffset += extentBase;
    } else if (!node.heldInNode) {
      // Held bytes lie in names_, which is not merged here, so their offset stays as it is.
      node.mapOffset += pointerBase;
    }
    Insert(node.inodeNumber, node);
  }
}

std::uint32_t InodeMap::Find(std::uint32_t key) const {
  const std::size_t index = SortedKeyLowerBound(keys_, key);
  // The bound is the first key not below the wanted one, so a missing number lands on a larger key
  // or the end.
  if (index == keys_.size() || keys_[index] != key) return kNoSlot;
  return slots_[index];
}

// The node gets a slot but no key: Find does not see it, while PushBack and Children accept its
// slot.
std::uint32_t InodeMap::AddDetached(const FileNode& node) {
  nodes_.push_back(node);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t InodeMap::Insert(std::uint32_t key, const FileNode& node) {
  const std::uint32_t slot = AddDetached(node);
  // The tables are loaded in ascending inode order, so appending is the
  // common case; the scan roots are the rare inserts in the middle.
  if (keys_.empty() || keys_.back() < key) {
    keys_.push_back(key);
    slots_.push_back(slot);
    return slot;
  }
  const auto index = SortedKeyLowerBound(keys_, key);
  const auto it = keys_.begin() + static_cast<std::ptrdiff_t>(index);
  if (it != keys_.end() && *it == key) {
    // The number now leads to the new node; the earlier one stays in nodes_, so links to its slot
    // still hold.
    slots_[index] = slot;
  } else {
    keys_.insert(it, key);
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(index), slot);
  }
  return slot;
}

bool InodeMap::PushFront(std::uint32_t parent, std::uint32_t child) {
  if (parent >= nodes_.size() || child >= nodes_.size() || parent == child) return false;
  FileNode& p = nodes_[parent];
  FileNode& c = nodes_[child];
  // A node has one nextSibling and so fits in one list only; a child with a parent is refused
  // until DetachChildren frees it.
  if (c.parent != kNoSlot) return false;
  c.parent = parent;
  c.nextSibling = p.firstChild;
  p.firstChild = child;
  // Recording the first child as the last too lets PushBack append without a walk. Pushing 5, then
  // 7 to the front gives 7, 5 with lastChild 5.
  if (p.lastChild == kNoSlot) p.lastChild = child;
  return true;
}

bool InodeMap::PushBack(std::uint32_t parent, std::uint32_t child) {
  if (parent >= nodes_.size() || child >= nodes_.size() || parent == child) return false;
  FileNode& p = nodes_[parent];
  FileNode& c = nodes_[child];
  if (c.parent != kNoSlot) return false;
  c.parent = parent;
  c.nextSibling = kNoSlot;
  if (p.lastChild == kNoSlot) {
    p.firstChild = child;
  } else {
    nodes_[p.lastChild].nextSibling = child;
  }
  p.lastChild = child;
  return true;
}

// Returns a copy of the slots, so the caller can relink nodes while going through it.
std::vector<std::uint32_t> InodeMap::Children(std::uint32_t parent) const {
  std::vector<std::uint32_t> out;
  if (parent >= nodes_.size()) return out;
  for (std::uint32_t s = nodes_[parent].firstChild; s != kNoSlot; s = nodes_[s].nextSibling) out.push_back(s);
  return out;
}

void InodeMap::DetachChildren(std::uint32_t parent) {
  if (parent >= nodes_.size()) return;
  FileNode& p = nodes_[parent];
  std::uint32_t s = p.firstChild;
  while (s != kNoSlot) {
    FileNode& child = nodes_[s];
    // Read before the link is cleared, or the rest of the list would be lost.
    const std::uint32_t next = child.nextSibling;
    child.parent = kNoSlot;
    child.nextSibling = kNoSlot;
    s = next;
  }
  p.firstChild = kNoSlot;
  p.lastChild = kNoSlot;
}

std::size_t InodeMap::ChildCount(std::uint32_t parent) const {
  std::size_t count = 0;
  if (parent >= nodes_.size()) return 0;
  for (std::uint32_t s = nodes_[parent].firstChild; s != kNoSlot; s = nodes_[s].nextSibling) ++count;
  return count;
}

NameRef InodeMap::Store(std::string_view text) {
  NameRef ref;
  ref.offset = static_cast<std::uint32_t>(names_.size());
  // The length has 16 bits, so 70000 bytes of text are cut to 65535, and only those are appended.
  ref.length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
  names_.append(text.substr(0, ref.length));
  return ref;
}

void InodeMap::SetName(FileNode& node, std::string_view shown, std::string_view raw) {
  node.rawName = Store(raw);
  node.name = shown == raw ? node.rawName : Store(shown);
}

void InodeMap::SetBlockPointers(FileNode& node, const std::array<std::uint32_t, 15>& pointers) {
  StorePointers(pointerPool_, node, pointers);
}

std::array<std::uint32_t, 15> InodeMap::BlockPointers(const FileNode& node) const {
  std::array<std::uint32_t, 15> out{};
  // Offsets of extents and held bytes count in other pools, so such nodes read as fifteen zeros.
  if (node.usesExtents || node.heldInNode) return out;
  for (std::uint32_t i = 0; i < node.mapCount && i < 15; ++i) out[i] = pointerPool_[node.mapOffset + i];
  return out;
}

void InodeMap::SetExtents(FileNode& node, std::span<const Extent> extents) {
  StoreExtents(extentPool_, node, extents);
}

std::span<const Extent> InodeMap::Extents(const FileNode& node) const {
  if (!node.usesExtents) return {};
  // A view into the pool, valid until extentPool_ reallocates or is cleared.
  return std::span<const Extent>(extentPool_).subspan(node.mapOffset, node.mapCount);
}

// Shares the name pool and so its limit of 65535 bytes; heldInNode marks that mapOffset and
// mapCount refer to names_.
void InodeMap::SetHeldBytes(FileNode& node, std::span<const std::uint8_t> bytes) {
  const NameRef ref = Store(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  node.usesExtents = 0;
  node.heldInNode = 1;
  node.mapOffset = ref.offset;
  node.mapCount = ref.length;
}

std::span<const std::uint8_t> InodeMap::HeldBytes(const FileNode& node) const {
  // Subtracting, rather than adding the two node fields, leaves no sum that could wrap; the test
  // before it keeps the difference from going below zero.
  if (!node.heldInNode || node.mapOffset > names_.size() || node.mapCount > names_.size() - node.mapOffset) return {};
  return {reinterpret_cast<const std::uint8_t*>(names_.data()) + node.mapOffset, node.mapCount};
}

std::size_t InodeMap::MemoryBytes() const {
  // What is in use: room reserved and never written takes no memory.
  return nodes_.size() * sizeof(FileNode) + keys_.size() * 4 + slots_.size() * 4 + names_.size() +
         pointerPool_.size() * 4 + extentPool_.size() * sizeof(Extent);
}

}  // namespace ferrox
