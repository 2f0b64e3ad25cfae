#include "volumes/lvm/metadata_parser.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "storage/checked_math.h"
#include "volumes/lvm/metadata_text.h"
#include "volumes/lvm/stripe_list.h"

namespace ferrox {
namespace {

constexpr auto npos = MetadataIndex::npos;

// Everything of `block` after its first "{" (empty without one).
TextRange AfterFirstOpenBrace(const MetadataIndex& index, TextRange block) {
  const std::size_t open = index.Find("{", block);
  if (open == npos) return {};
  return {open + 1, block.end};
}

// The name a block gives itself: the text before its "{" without the blank
// in front of the brace and without the line breaks that separate it from
// the block before.
std::string BlockName(const MetadataIndex& index, TextRange block) {
  const std::size_t open = index.Find("{", block);
  if (open == npos || open == block.begin) return {};
  return std::string(StripLeadingLineBreaks(index.Text({block.begin, open - 1})));
}

// A quoted value without its first and last character.
std::string_view Unquoted(std::string_view value) {
  if (value.size() < 2) return {};
  return value.substr(1, value.size() - 2);
}

// First position of "segment" immediately followed by each decimal number,
// for the numbers that occur inside `volume`. A number N matches wherever
// the digits after "segment" begin with the digits of N, so every prefix of
// every digit run counts.
std::unordered_map<std::int64_t, std::size_t> SegmentPositions(const MetadataIndex& index, TextRange volume) {
  std::unordered_map<std::int64_t, std::size_t> first;
  constexpr std::string_view kSegment = "segment";
  const auto& list = index.Positions(kSegment);
  const std::string_view text = index.text();
  for (auto it = std::lower_bound(list.begin(), list.end(), volume.begin);
       it != list.end() && *it < volume.end; ++it) {
    std::size_t digit = *it + kSegment.size();
    if (digit >= volume.end || text[digit] < '1' || text[digit] > '9') continue;
    std::int64_t number = 0;
    // Ten digits cover every positive 32-bit count.
    for (int length = 0; length < 10 && digit < volume.end && text[digit] >= '0' && text[digit] <= '9';
         ++length, ++digit) {
      number = number * 10 + (text[digit] - '0');
      first.emplace(number, *it);
    }
  }
  return first;
}

// Volume name to id, the first entry of the table winning.
using PvIdsByName = std::unordered_map<std::string_view, std::string_view>;

LvmSegment ParseSegment(const MetadataIndex& index, TextRange block, const PvIdsByName& pvIds) {
  LvmSegment segment;
  segment.startExtent = MetadataInt32(index.Value(block, "start_extent"));
  segment.extentCount = static_cast<std::uint32_t>(MetadataInt32(index.Value(block, "extent_count")));
  segment.stripeCount = MetadataInt32(index.Value(block, "stripe_count"));
  // The first stripe as the name table knows it: its quoted volume name, a
  // comma and the physical extent it starts at.
  const std::string_view stripes = index.Value(block, "stripes");
  const std::size_t comma = stripes.find(',');
  if (comma != std::string_view::npos && comma > 0) {
    const std::string_view name = Unquoted(StripLeadingLineBreaks(stripes.substr(0, comma)));
    segment.pvStartExtent = static_cast<std::uint64_t>(MetadataInt64(stripes.substr(comma + 1)));
    if (const auto found = pvIds.find(name); found != pvIds.end()) segment.pvId = std::string(found->second);
  }
  // The layout the reads need: the segment's type, its chunk size and every
  // stripe of the list.
  segment.type = std::string(QuotedText(index.Value(block, "type")));
  segment.stripeSize = MetadataInt64(index.Value(block, "stripe_size"));
  for (const auto& entry : SplitStripeList(stripes)) {
    LvmStripe stripe;
    stripe.pvStartExtent = entry.startExtent;
    if (const auto found = pvIds.find(entry.name); found != pvIds.end()) stripe.pvId = std::string(found->second);
    segment.stripes.push_back(std::move(stripe));
  }
  return segment;
}

}  // namespace

void ParseVgMetadata(std::string_view text, LvmPhysicalVolume& record, std::uint64_t startSector) {
  const MetadataIndex index(text);
  ParseVgMetadata(index, record, startSector);
}

void ParsePhysicalVolumeSection(std::string_view text, LvmPhysicalVolume& record, std::uint64_t startSector) {
  const MetadataIndex index(text);
  ParseLogicalVolumeSection(index, record, ParsePhysicalVolumeSection(index, record, startSector));
}

void ParseLogicalVolumeSection(std::string_view text, LvmPhysicalVolume& record, const PvNameTable& pvNameTable) {
  const MetadataIndex index(text);
  ParseLogicalVolumeSection(index, record, pvNameTable);
}

void ParseVgMetadata(const MetadataIndex& index, LvmPhysicalVolume& record, std::uint64_t startSector) {
  // Normally the group's own id: the first "id" of the text.
  record.vgId = std::string(index.Value(index.All(), "id"));
  record.extentSize = static_cast<std::uint32_t>(MetadataInt32(index.Value(index.All(), "extent_size")));
  ParseLogicalVolumeSection(index, record, ParsePhysicalVolumeSection(index, record, startSector));
}

PvNameTable ParsePhysicalVolumeSection(const MetadataIndex& index, LvmPhysicalVolume& record,
                                       std::uint64_t startSector) {
  PvNameTable table;
  const std::size_t section = index.Find("physical_volumes", index.All());
  if (section == npos) return table;
  TextRange rest = AfterFirstOpenBrace(index, index.BraceBlock({section, index.text().size()}));
  for (TextRange block = index.BraceBlock(rest); !block.empty(); block = index.BraceBlock(rest)) {
    PvNameEntry entry;
    entry.name = BlockName(index, block);
    entry.pvId = std::string(Unquoted(index.Value(block, "id")));
    if (entry.pvId != record.pvUuid) std::erase(entry.pvId, '-');
    if (entry.pvId == record.pvUuid) {
      record.deviceSectors = static_cast<std::uint64_t>(MetadataInt64(index.Value(block, "dev_size")));
      record.dataStartSector =
          static_cast<std::uint64_t>(MetadataInt64(index.Value(block, "pe_start"))) + startSector;
      record.physicalExtentCount = static_cast<std::uint32_t>(MetadataInt32(index.Value(block, "pe_count")));
    }
    table.push_back(std::move(entry));
    rest.begin = block.end;
  }
  return table;
}

void ParseLogicalVolumeSection(const MetadataIndex& index, LvmPhysicalVolume& record,
                               const PvNameTable& pvNameTable) {
  const std::size_t section = index.Find("logical_volumes", index.All());
  if (section == npos) return;
  PvIdsByName pvIds;
  for (const auto& entry : pvNameTable) pvIds.emplace(entry.name, entry.pvId);
  TextRange rest = AfterFirstOpenBrace(index, index.BraceBlock({section, index.text().size()}));
  for (TextRange block = index.BraceBlock(rest); !block.empty(); block = index.BraceBlock(rest)) {
    LvmLogicalVolume volume;
    volume.fsType = "EXT";  // until the device tree probes the volume
    volume.name = BlockName(index, block);
    volume.segmentCount = MetadataInt32(index.Value(block, "segment_count"));
    // Each segment needs a block of its own, so a count beyond the number of
    // blocks inside the volume describes segments that cannot be there.
    const std::int64_t possible = static_cast<std::int64_t>(index.Count("{", block));
    const std::int64_t segments = std::min<std::int64_t>(volume.segmentCount, possible);
    const auto positions = segments > 0 ? SegmentPositions(index, block)
                                        : std::unordered_map<std::int64_t, std::size_t>{};
    for (std::int64_t i = 1; i <= segments; ++i) {
      const auto found = positions.find(i);
      const TextRange segmentBlock =
          found == positions.end() ? TextRange{} : index.BraceBlock({found->second, block.end});
      LvmSegment segment = ParseSegment(index, segmentBlock, pvIds);
      volume.sizeSectors = SaturatingAdd(
          volume.sizeSectors, static_cast<std::uint64_t>(segment.extentCount) * record.extentSize);
      volume.segments.push_back(std::move(segment));
    }
    record.logicalVolumes.push_back(std::move(volume));
    rest.begin = block.end;
  }
}

}  // namespace ferrox
