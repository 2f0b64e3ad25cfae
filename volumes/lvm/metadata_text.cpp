#include "volumes/lvm/metadata_text.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "storage/checked_math.h"

namespace ferrox {

namespace {

constexpr std::uint64_t kAreaHeaderBytes = 512;

std::uint64_t RoundUpToSector(std::uint64_t size) { return size % 512 == 0 ? size : size + (512 - size % 512); }

// Appends at most `length` bytes read at `position` to `text`, stopping at
// the first NUL byte; `ended` tells whether one was met. The run is capped
// so that the whole text stays within kMaxMetadataTextBytes and within the
// device.
bool AppendTextRun(Device& device, std::uint64_t position, std::uint64_t length, std::string& text, bool& ended) {
  ended = false;
  const std::uint64_t room = kMaxMetadataTextBytes - std::min<std::uint64_t>(text.size(), kMaxMetadataTextBytes);
  length = std::min(length, room);
  const std::uint64_t deviceSize = device.Size();
  if (position >= deviceSize) return true;
  length = std::min(length, deviceSize - position);
  if (length == 0) return true;
  std::vector<char> buffer;
  try {
    buffer.resize(length);
    device.ReadAt(position, buffer.data(), buffer.size());
    std::size_t end = 0;
    while (end < buffer.size() && buffer[end] != '\0') ++end;
    ended = end < buffer.size();
    text.append(buffer.data(), end);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool ReadMetadataText(Device& device, std::uint64_t position, std::uint64_t size, std::string& text) {
  text.clear();
  bool ended = false;
  return AppendTextRun(device, position, RoundUpToSector(size), text, ended);
}

bool ReadAreaMetadataText(Device& device, std::uint64_t areaStart, std::uint64_t areaSize, std::uint64_t textOffset,
                          std::uint64_t textSize, std::string& text) {
  text.clear();
  std::uint64_t textStart = 0;
  if (!CheckedAdd(areaStart, textOffset, &textStart)) return true;
  if (areaSize == 0) return ReadMetadataText(device, textStart, textSize, text);
  if (textOffset >= areaSize) return true;
  // The text lives in the area after its header and is never longer.
  textSize = std::min(textSize, areaSize > kAreaHeaderBytes ? areaSize - kAreaHeaderBytes : areaSize);
  const std::uint64_t size = RoundUpToSector(textSize);
  const std::uint64_t untilAreaEnd = areaSize - textOffset;
  bool ended = false;
  if (!AppendTextRun(device, textStart, std::min(size, untilAreaEnd), text, ended)) return false;
  // A text longer than the rest of the area continues after the header.
  if (ended || textSize <= untilAreaEnd || areaSize <= kAreaHeaderBytes) return true;
  const std::uint64_t wrapped = std::min(RoundUpToSector(textSize - untilAreaEnd), areaSize - kAreaHeaderBytes);
  std::uint64_t afterHeader = 0;
  if (!CheckedAdd(areaStart, kAreaHeaderBytes, &afterHeader)) return true;
  return AppendTextRun(device, afterHeader, wrapped, text, ended);
}

std::string MetadataValue(std::string_view text, std::string_view key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return {};
  if (key == "stripes") {
    const std::size_t open = text.find('[', at);
    if (open == std::string_view::npos) return {};
    const std::size_t close = text.find(']', open);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(open + 1, close - open - 1));
  }
  const std::size_t lineEnd = text.find('\n', at);
  if (lineEnd == std::string_view::npos) return {};
  const std::string_view line = text.substr(at, lineEnd - at);
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals + 2 >= line.size()) return {};
  return std::string(line.substr(equals + 2));
}

std::string FirstBraceBlock(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  std::size_t open = text.find('{');
  if (open == npos) return {};
  std::size_t close = 0;
  for (;;) {
    open = text.find('{', open + 1);
    close = text.find('}', close + 1);
    if (close == npos) return {};
    if (open == npos || close < open) return std::string(text.substr(0, close + 1));
  }
}

namespace {

template <typename Int>
Int ParseDecimal(std::string_view value) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < value.size() && isSpace(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  // Accumulate as a negative number so that the minimum is reachable.
  constexpr Int kMin = std::numeric_limits<Int>::min();
  Int result = 0;
  bool overflow = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    const Int digit = static_cast<Int>(value[i] - '0');
    if (result < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    result = static_cast<Int>(result * 10 - digit);
  }
  if (overflow) return negative ? kMin : std::numeric_limits<Int>::max();
  if (negative) return result;
  return result == kMin ? std::numeric_limits<Int>::max() : static_cast<Int>(-result);
}

}  // namespace

std::int32_t MetadataInt32(std::string_view value) { return ParseDecimal<std::int32_t>(value); }
std::int64_t MetadataInt64(std::string_view value) { return ParseDecimal<std::int64_t>(value); }

std::string_view StripLeadingLineBreaks(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && (name[i] == '\n' || name[i] == '\r')) ++i;
  return name.substr(i);
}

}  // namespace ferrox
