#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extfs/extent_tree.h"
#include "extfs/file_node.h"

namespace ferrox {

// Nodes decoded apart from an inode map (one block group's, on a worker of
// the tree build), with the pools their maps point into: `mapOffset` of a
// node here counts into this batch's pools until InodeMap::InsertBatch
// moves the batch into a map.
class NodeBatch {
 public:
  void Clear();
  // As InodeMap::SetBlockPointers and SetExtents, into this batch's pools.
  void SetBlockPointers(FileNode& node, const std::array<std::uint32_t, 15>& pointers);
  void SetExtents(FileNode& node, std::span<const Extent> extents);
  void Add(const FileNode& node) { nodes_.push_back(node); }
  // Room for `nodes` nodes, so a group's batch grows once.
  void Reserve(std::size_t nodes) { nodes_.reserve(nodes); }
  std::span<const FileNode> nodes() const { return nodes_; }

 private:
  friend class InodeMap;
  std::vector<FileNode> nodes_;
  std::vector<std::uint32_t> pointerPool_;
  std::vector<Extent> extentPool_;
};

// Faults in the pages of `memory` ready for writing, so that the thread
// that writes them later does not wait for the kernel page by page.
void PrefaultMemory(std::span<std::byte> memory);

// The inode map of a volume: owns every FileNode of all its trees, keyed by
// inode number (the scan roots under 0, 3, 4, 5 and 7), plus nodes that
// have no key (the journal scan's finds, the lost-file branch's copies).
// Nodes never move once added, so a FileNode* stays valid until Clear(). A
// node is named by its slot.
class InodeMap {
 public:
  void Clear();

  // Slot of the node stored under `key`, or kNoSlot.
  std::uint32_t Find(std::uint32_t key) const;
  FileNode* FindNode(std::uint32_t key) { return NodeAt(Find(key)); }
  const FileNode* FindNode(std::uint32_t key) const { return NodeAt(Find(key)); }

  // Stores `node` under `key`, replacing the node that held the key (the
  // old node stays allocated but loses its key). Returns its slot.
  std::uint32_t Insert(std::uint32_t key, const FileNode& node);
  // Adds a node without a key.
  std::uint32_t AddDetached(const FileNode& node);
  // Inserts the nodes of `batch` in their order, each under its inode
  // number, with their maps moved into this map's pools: the map ends as
  // Insert of each node after SetBlockPointers or SetExtents would leave it.
  void InsertBatch(const NodeBatch& batch);
  // Room for `nodes` more nodes and their keys, and for `nameBytes` more
  // bytes of names, so that a large build grows its index and name arena
  // once (room not written takes no memory).
  void Reserve(std::size_t nodes, std::size_t nameBytes = 0);
  // Room for `extents` more extents and `pointers` more block pointers.
  void ReserveMaps(std::size_t extents, std::size_t pointers);
  // Up to `maxBytes` of the memory reserved for nodes, keys and maps that
  // nothing is written in yet, in pieces of at most 2 MiB, in about the
  // order inserts fill them. It stays where it is until the map grows past
  // its reserve or is cleared, so other threads may fault it in
  // (PrefaultMemory) while this one fills it.
  std::vector<std::span<std::byte>> ReservedMemory(std::size_t maxBytes);

  FileNode& At(std::uint32_t slot) { return nodes_[slot]; }
  const FileNode& At(std::uint32_t slot) const { return nodes_[slot]; }
  FileNode* NodeAt(std::uint32_t slot) { return slot < nodes_.size() ? &nodes_[slot] : nullptr; }
  const FileNode* NodeAt(std::uint32_t slot) const { return slot < nodes_.size() ? &nodes_[slot] : nullptr; }

  std::size_t size() const { return keys_.size(); }
  std::size_t nodeCount() const { return nodes_.size(); }
  // Keyed slots in ascending key order.
  std::span<const std::uint32_t> keys() const { return keys_; }
  std::span<const std::uint32_t> keyedSlots() const { return slots_; }

  // Child lists. A node already in a list is not added to another.
  bool PushFront(std::uint32_t parent, std::uint32_t child);
  bool PushBack(std::uint32_t parent, std::uint32_t child);
  std::vector<std::uint32_t> Children(std::uint32_t parent) const;
  // Empties the child list of `parent`; its former children belong to no
  // list afterwards (they may be added to one again).
  void DetachChildren(std::uint32_t parent);
  std::size_t ChildCount(std::uint32_t parent) const;

  // Names: stored once in an arena; `raw` are the entry's bytes, `shown`
  // the UTF-8 text (often the same bytes, then stored once).
  void SetName(FileNode& node, std::string_view shown, std::string_view raw);
  void SetName(FileNode& node, std::string_view name) {
    node.rawName = Store(name);
    node.name = node.rawName;
  }
  std::string_view Name(const FileNode& node) const { return View(node.name); }
  // Sets `bytes` more bytes of the arena aside, at offset `*base`, for
  // names written there directly (and set on nodes as NameRefs): their
  // first byte, valid until the arena grows again.
  char* ExtendNames(std::size_t bytes, std::uint32_t* base) {
    *base = static_cast<std::uint32_t>(names_.size());
    names_.resize(names_.size() + bytes);
    return names_.data() + *base;
  }
  std::string_view RawName(const FileNode& node) const { return View(node.rawName); }

  // Data maps.
  void SetBlockPointers(FileNode& node, const std::array<std::uint32_t, 15>& pointers);
  std::array<std::uint32_t, 15> BlockPointers(const FileNode& node) const;
  void SetExtents(FileNode& node, std::span<const Extent> extents);
  std::span<const Extent> Extents(const FileNode& node) const;
  // Bytes the node holds itself instead of a map (FileNode::heldInNode).
  void SetHeldBytes(FileNode& node, std::span<const std::uint8_t> bytes);
  std::span<const std::uint8_t> HeldBytes(const FileNode& node) const;

  // Bytes in use by the map: nodes, index, name arena and pools.
  std::size_t MemoryBytes() const;
  // The part of MemoryBytes the name arena takes.
  std::size_t NameBytes() const { return names_.size(); }

 private:
  std::string_view View(NameRef ref) const { return std::string_view(names_).substr(ref.offset, ref.length); }
  NameRef Store(std::string_view text);

  // Nodes in chunks that never move: a FileNode* stays valid as the map
  // grows, and a large volume's nodes take one allocation per 2 MiB. A
  // chunk is one aligned 2 MiB mapping that the kernel may back with one
  // huge page, so filling it costs one fault instead of 512.
  class NodeStore {
   public:
    static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
    static constexpr std::size_t kChunkNodes = kChunkBytes / sizeof(FileNode);
    // Chunks Reserve maps ahead at most (512 MiB): a damaged count must not
    // map the address space full.
    static constexpr std::size_t kReservedChunks = 256;
    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;
    NodeStore(NodeStore&& other) noexcept : chunks_(std::move(other.chunks_)), size_(other.size_) {
      other.chunks_.clear();
      other.size_ = 0;
    }
    NodeStore& operator=(NodeStore&& other) noexcept {
      if (this != &other) {
        clear();
        chunks_.swap(other.chunks_);
        size_ = other.size_;
        other.size_ = 0;
      }
      return *this;
    }
    ~NodeStore() { clear(); }
    FileNode& operator[](std::size_t i) { return chunks_[i / kChunkNodes][i % kChunkNodes]; }
    const FileNode& operator[](std::size_t i) const { return chunks_[i / kChunkNodes][i % kChunkNodes]; }
    std::size_t size() const { return size_; }
    void push_back(const FileNode& node) {
      if (size_ / kChunkNodes == chunks_.size()) AddChunk();
      new (&(*this)[size_]) FileNode(node);
      ++size_;
    }
    void clear();
    // Chunks for `nodes` nodes in all, up to kReservedChunks chunks.
    void Reserve(std::size_t nodes) {
      while (chunks_.size() * kChunkNodes < nodes && chunks_.size() < kReservedChunks) AddChunk();
    }
    // The chunk memory past the nodes in use.
    void AppendReserved(std::vector<std::span<std::byte>>& out);

   private:
    void AddChunk();
    std::vector<FileNode*> chunks_;
    std::size_t size_ = 0;
  };

  NodeStore nodes_;
  std::vector<std::uint32_t> keys_;   // ascending
  std::vector<std::uint32_t> slots_;  // parallel to keys_
  std::string names_;
  std::vector<std::uint32_t> pointerPool_;
  std::vector<Extent> extentPool_;
};

}  // namespace ferrox
