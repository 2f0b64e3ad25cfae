#include "tools/table_sectors.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/checked_math.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kSector = 512;
// The walk's bounds: links per EBR chain, and the largest entry array
// saved (the standard array is 16 KiB).
constexpr int kMaxEbrLinks = 128;
constexpr std::uint64_t kMaxGptArrayBytes = 1u << 20;

using Sector = std::array<std::uint8_t, kSector>;

struct Finder {
  Device& device;
  std::uint64_t deviceSectors = 0;
  std::set<std::uint64_t> found;
  TableSectorList list;

  bool Inside(std::uint64_t sector) const { return sector < deviceSectors; }

  // Reads one sector inside the device; a short read marks the list.
  bool Read(std::uint64_t sector, Sector& out) {
    out.fill(0);
    if (!Inside(sector)) return false;
    if (device.ReadAt(sector * kSector, out.data(), kSector) != kSector) {
      list.readFailed = true;
      return false;
    }
    return true;
  }

  void Add(std::uint64_t sector) {
    if (Inside(sector)) found.insert(sector);
  }
};

bool HasBootSignature(const Sector& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }
bool IsExtended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
bool IsGptHeader(const Sector& sector) { return ByteReader(sector.data(), sector.size()).Matches(0, "EFI PART"); }

struct Entry {
  std::uint8_t type = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

Entry EntryAt(const Sector& sector, int index) {
  const ByteReader view(sector.data(), sector.size());
  const std::uint64_t at = 446 + 16 * static_cast<std::uint64_t>(index);
  return Entry{view.U8(at + 4), view.Le32(at + 8), view.Le32(at + 12)};
}

void AddEntryArray(Finder& finder, const Sector& header) {
  const ByteReader view(header.data(), header.size());
  const std::uint64_t start = view.Le64(72);
  std::uint64_t bytes = 0;
  if (!CheckedMul<std::uint64_t>(view.Le32(80), view.Le32(84), &bytes) || bytes == 0 || bytes > kMaxGptArrayBytes) {
    return;
  }
  const std::uint64_t sectors = (bytes + kSector - 1) / kSector;
  for (std::uint64_t i = 0; i < sectors; ++i) {
    std::uint64_t sector = 0;
    if (!CheckedAdd(start, i, &sector) || !finder.Inside(sector)) return;
    finder.Add(sector);
  }
}

void AddGpt(Finder& finder, std::uint64_t headerSector) {
  Sector header{};
  if (!finder.Read(headerSector, header)) return;
  finder.Add(headerSector);
  if (IsGptHeader(header)) finder.list.hasGpt = true;
  AddEntryArray(finder, header);
  // The walk reads only the primary header; the backup one is saved too,
  // so that a GPT whose two copies are lost can be brought back whole.
  const std::uint64_t alternate = ByteReader(header.data(), header.size()).Le64(32);
  if (alternate == headerSector || !finder.Inside(alternate)) return;
  Sector backup{};
  if (!finder.Read(alternate, backup) || !IsGptHeader(backup)) return;
  finder.list.hasGpt = true;
  finder.Add(alternate);
  AddEntryArray(finder, backup);
}

// Every EBR the walk visits behind the extended partition at `base`: the
// first one whatever it holds, a linked one only with its signature; every
// link of an EBR is followed (relative to the base), each EBR once, at most
// kMaxEbrLinks links.
void AddEbrChain(Finder& finder, std::uint64_t base) {
  std::set<std::uint64_t> visited{base};
  std::vector<std::uint64_t> pending{base};
  int links = 0;
  bool first = true;
  while (!pending.empty()) {
    const std::uint64_t ebr = pending.back();
    pending.pop_back();
    Sector sector{};
    if (!finder.Read(ebr, sector)) continue;
    if (!first && !HasBootSignature(sector)) continue;
    first = false;
    finder.Add(ebr);
    // Links in entry order: pushed backwards so the first is taken first.
    std::vector<std::uint64_t> next;
    for (int i = 0; i < 4; ++i) {
      const Entry entry = EntryAt(sector, i);
      if (entry.type == 0 || entry.count == 0 || !IsExtended(entry.type)) continue;
      if (links >= kMaxEbrLinks) break;
      const std::uint64_t linked = base + entry.first;
      if (!visited.insert(linked).second) continue;
      ++links;
      next.push_back(linked);
    }
    pending.insert(pending.end(), next.rbegin(), next.rend());
  }
}

}  // namespace

TableSectorList FindTableSectors(Device& device) {
  Finder finder{device, 0, {}, {}};
  finder.deviceSectors = device.Size() / kSector;
  Sector mbr{};
  if (!finder.Read(0, mbr)) return std::move(finder.list);
  bool gptEntry = false;
  if (HasBootSignature(mbr)) {
    finder.Add(0);
    for (int i = 0; i < 4; ++i) {
      const Entry entry = EntryAt(mbr, i);
      if (entry.type == 0 || entry.count == 0) continue;
      if (entry.type == 0xEE) {
        gptEntry = true;
        AddGpt(finder, entry.first);
      }
    }
    for (int i = 0; i < 4; ++i) {
      const Entry entry = EntryAt(mbr, i);
      if (IsExtended(entry.type) && entry.count != 0) AddEbrChain(finder, entry.first);
    }
  }
  if (!gptEntry) {
    Sector header{};
    if (finder.Read(1, header) && IsGptHeader(header)) AddGpt(finder, 1);
  }
  finder.list.sectors.assign(finder.found.begin(), finder.found.end());
  return std::move(finder.list);
}

bool DiskHasGpt(Device& device) {
  const std::uint64_t sectors = device.Size() / kSector;
  Sector sector{};
  if (sectors == 0) return false;
  if (device.ReadAt(0, sector.data(), kSector) == kSector && HasBootSignature(sector)) {
    for (int i = 0; i < 4; ++i) {
      if (EntryAt(sector, i).type == 0xEE) return true;
    }
  }
  for (const std::uint64_t at : {std::uint64_t{1}, sectors - 1}) {
    sector.fill(0);
    if (at < sectors && device.ReadAt(at * kSector, sector.data(), kSector) == kSector && IsGptHeader(sector)) {
      return true;
    }
  }
  return false;
}

}  // namespace ferrox
