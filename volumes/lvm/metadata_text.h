#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/device.h"

namespace ferrox {

// Upper bound of one metadata text held in memory. LVM2 areas are normally
// about 1 MiB and texts a few kilobytes; a size field beyond this is damage.
inline constexpr std::uint64_t kMaxMetadataTextBytes = 1024 * 1024;

// Reads `size` bytes (raised to a multiple of 512, capped at
// kMaxMetadataTextBytes and at the end of the device) at byte `position`.
// The text is what precedes the first NUL byte. Returns false only when the
// buffer could not be allocated; a failed read gives an empty text.
bool ReadMetadataText(Device& device, std::uint64_t position, std::uint64_t size, std::string& text);

// Reads the current metadata text of a metadata area that starts at byte
// `areaStart` of the device and is `areaSize` bytes long (0 when unknown):
// the text at `textOffset` from the area's start, `textSize` bytes. With a
// known size the read stays inside the area, and a text that runs over the
// area's end continues after the area's 512-byte header, where LVM2 wraps
// it. Returns false only when a buffer could not be allocated.
bool ReadAreaMetadataText(Device& device, std::uint64_t areaStart, std::uint64_t areaSize, std::uint64_t textOffset,
                          std::uint64_t textSize, std::string& text);

// The value of the first occurrence of `key` anywhere in `text` (plain
// substring search, no word boundaries). For "stripes" the text between the
// next "[" and the "]" after it; otherwise the rest of the key's line after
// "=" and the blank that follows it, carriage return and comment included.
// Empty when any piece is missing.
std::string MetadataValue(std::string_view text, std::string_view key);

// Everything before the first "{" of `text` together with the block that
// brace opens, found by pairing the k-th "}" with the (k+1)-th "{".
// Empty when no "{" exists or the block never closes. Quotes are not special.
std::string FirstBraceBlock(std::string_view text);

// Decimal conversions of metadata values: leading white space, an optional
// sign, digits up to the first non-digit; 0 without digits. Values beyond
// the type's range saturate at its limits.
std::int32_t MetadataInt32(std::string_view value);
std::int64_t MetadataInt64(std::string_view value);

// A name as a block or a stripe list writes it, without the line breaks
// that separate blocks in front of it.
std::string_view StripLeadingLineBreaks(std::string_view name);

}  // namespace ferrox
