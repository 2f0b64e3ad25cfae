/*
 * Fills a physical-volume record from metadata text and prints such a record as one text.
 * ParseMetadata keeps a fixed order: the group's keys, the physical volumes, then the logical
 * volumes. The second step builds the table of ids and names through which the third turns stripe
 * names into volume ids, and the extent size from the first goes into the volume sizes. Blocks are
 * walked by taking the first one of the remaining text and erasing it from the front.
 */
#pragma once

// A second, deliberately plain parse of LVM2 metadata: every step copies
// sub-texts and applies MetadataValue / FirstBraceBlock to the copies, in
// the words of the parsing rules. The indexed parser must give the same
// records; tests and the fuzz target compare the two.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "storage/lvm_records.h"
#include "volumes/lvm/metadata_text.h"
#include "volumes/lvm/stripe_list.h"

namespace ferrox::reference {

// Cuts the first and last characters without checking that they are quotes; a shorter value gives
// an empty string.
inline std::string Unquote(const std::string& value) {
  return value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
}

// Drops the one character before the brace, then leading line breaks: in "\npv0 {" the brace is at
// 5, four characters are kept and pv0 remains. A brace at 0 returns early, as open - 1 would wrap
// around and take in the whole block.
inline std::string NameBeforeBrace(const std::string& block) {
  const std::size_t open = block.find('{');
  if (open == std::string::npos || open == 0) return {};
  return std::string(StripLeadingLineBreaks(std::string_view(block).substr(0, open - 1)));
}

// The caller must set record.pvUuid first, since it picks the matching physical volume. Logical
// volumes are appended to those already in the record.
inline void ParseMetadata(const std::string& text, LvmPhysicalVolume& record, std::uint64_t startSector) {
  record.vgId = MetadataValue(text, "id");
  record.extentSize = static_cast<std::uint32_t>(MetadataInt32(MetadataValue(text, "extent_size")));

  std::vector<std::pair<std::string, std::string>> table;  // (id, name)
  const std::size_t pvAt = text.find("physical_volumes");
  std::string pvBlock = FirstBraceBlock(pvAt == std::string::npos ? std::string() : text.substr(pvAt));
  if (!pvBlock.empty() && pvBlock.find('{') != std::string::npos) {
    // Steps past the section's own brace, so that the next blocks found are its children.
    std::string rest = pvBlock.substr(pvBlock.find('{') + 1);
    for (std::string g = FirstBraceBlock(rest); !g.empty(); g = FirstBraceBlock(rest)) {
      std::string id = Unquote(MetadataValue(g, "id"));
      // Dashes go only when the id as written does not match, so record.pvUuid may have either
      // form.
      if (id != record.pvUuid) std::erase(id, '-');
      if (id == record.pvUuid) {
        record.deviceSectors = static_cast<std::uint64_t>(MetadataInt64(MetadataValue(g, "dev_size")));
        record.dataStartSector = static_cast<std::uint64_t>(MetadataInt64(MetadataValue(g, "pe_start"))) + startSector;
        record.physicalExtentCount = static_cast<std::uint32_t>(MetadataInt32(MetadataValue(g, "pe_count")));
      }
      table.emplace_back(id, NameBeforeBrace(g));
      rest.erase(0, g.size());
    }
  }

  const std::size_t lvAt = text.find("logical_volumes");
  if (lvAt == std::string::npos) return;
  const std::string lvBlock = FirstBraceBlock(text.substr(lvAt));
  if (lvBlock.empty() || lvBlock.find('{') == std::string::npos) return;
  std::string rest = lvBlock.substr(lvBlock.find('{') + 1);
  for (std::string t = FirstBraceBlock(rest); !t.empty(); t = FirstBraceBlock(rest)) {
    LvmLogicalVolume volume;
    volume.fsType = "EXT";
    volume.name = NameBeforeBrace(t);
    volume.segmentCount = MetadataInt32(MetadataValue(t, "segment_count"));
    const auto braces = static_cast<std::int64_t>(std::count(t.begin(), t.end(), '{'));
    // Each segment needs an opening brace, so the brace count bounds the loop whatever
    // segment_count claims: 2000000000 with two braces gives two rounds, a negative count none. A
    // number without a block still adds a segment, which keeps segment i at index i - 1.
    for (std::int64_t i = 1; i <= std::min<std::int64_t>(volume.segmentCount, braces); ++i) {
      const std::size_t at = t.find("segment" + std::to_string(i));
      const std::string h = at == std::string::npos ? std::string() : FirstBraceBlock(t.substr(at));
      LvmSegment segment;
      segment.startExtent = MetadataInt32(MetadataValue(h, "start_extent"));
      segment.extentCount = static_cast<std::uint32_t>(MetadataInt32(MetadataValue(h, "extent_count")));
      segment.stripeCount = MetadataInt32(MetadataValue(h, "stripe_count"));
      const std::uint64_t product = static_cast<std::uint64_t>(segment.extentCount) * record.extentSize;
      // The sum stops at the maximum instead of wrapping. Four extents of 2048 sectors add 8192.
      volume.sizeSectors = product > std::numeric_limits<std::uint64_t>::max() - volume.sizeSectors
                               ? std::numeric_limits<std::uint64_t>::max()
                               : volume.sizeSectors + product;
      const std::string c = MetadataValue(h, "stripes");
      const std::size_t q = c.find(',');
      if (q != std::string::npos && q > 0) {
        const std::string name = Unquote(std::string(StripLeadingLineBreaks(std::string_view(c).substr(0, q))));
        segment.pvStartExtent = static_cast<std::uint64_t>(MetadataInt64(c.substr(q + 1)));
        // The first table entry of that name wins; an unknown name leaves pvId unset.
        for (const auto& [id, pvName] : table) {
          if (pvName == name) {
            segment.pvId = id;
            break;
          }
        }
      }
      segment.type = std::string(QuotedText(MetadataValue(h, "type")));
      segment.stripeSize = MetadataInt64(MetadataValue(h, "stripe_size"));
      // The fields above hold only the first stripe; this list holds each entry, including those
      // whose name is not in the table.
      for (const auto& entry : SplitStripeList(c)) {
        LvmStripe stripe;
        stripe.pvStartExtent = entry.startExtent;
        for (const auto& [id, pvName] : table) {
          if (pvName == entry.name) {
            stripe.pvId = id;
            break;
          }
        }
        segment.stripes.push_back(stripe);
      }
      volume.segments.push_back(segment);
    }
    rest.erase(0, t.size());
    record.logicalVolumes.push_back(volume);
  }
}

// Every parsed field of a record as one text, for comparing two parses.
inline std::string Describe(const LvmPhysicalVolume& record) {
  std::string out = "uuid=" + record.pvUuid + " vg=" + record.vgId + " es=" + std::to_string(record.extentSize) +
                    " dev=" + std::to_string(record.deviceSectors) + " data=" + std::to_string(record.dataStartSector) +
                    " pe=" + std::to_string(record.physicalExtentCount) + "\n";
  for (const auto& lv : record.logicalVolumes) {
    out += "lv[" + lv.name + "] size=" + std::to_string(lv.sizeSectors) + " count=" + std::to_string(lv.segmentCount) +
           " fs=" + lv.fsType + "\n";
    for (const auto& s : lv.segments) {
      out += "  seg start=" + std::to_string(s.startExtent) + " count=" + std::to_string(s.extentCount) +
             " stripes=" + std::to_string(s.stripeCount) + " pv=" + s.pvId + " at=" + std::to_string(s.pvStartExtent) +
             " type=" + s.type + " chunk=" + std::to_string(s.stripeSize);
      for (const auto& stripe : s.stripes) out += " [" + stripe.pvId + "@" + std::to_string(stripe.pvStartExtent) + "]";
      out += "\n";
    }
  }
  return out;
}

}  // namespace ferrox::reference
