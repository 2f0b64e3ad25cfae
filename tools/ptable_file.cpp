#include "tools/ptable_file.h"

#include <algorithm>
#include <string_view>

namespace ferrox {
namespace {

// A byte offset as the trailer holds it: digits only, a whole sector, and
// a sector that exists on the disk.
std::optional<std::uint64_t> ParseOffset(std::string_view text, std::uint64_t lastRecordOffset) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value % kTableRecordBytes != 0 || value > lastRecordOffset) return std::nullopt;
  return value;
}

// The trailer after a body of `count` records, or nothing when it does not
// read strictly.
std::optional<TableBackup> ParseTrailer(std::string_view trailer, std::size_t count, std::uint64_t lastRecordOffset) {
  TableBackup backup;
  backup.offsets.reserve(count);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // An offset has at most 20 digits: look no further for its "^", so
    // that a body mistaken for a trailer is given up at once.
    const std::size_t caret = trailer.substr(0, std::min(trailer.size(), at + 21)).find('^', at);
    if (caret == std::string_view::npos) return std::nullopt;
    const auto offset = ParseOffset(trailer.substr(at, caret - at), lastRecordOffset);
    if (!offset) return std::nullopt;
    backup.offsets.push_back(*offset);
    at = caret + 1;
  }
  const std::string_view rest = trailer.substr(at);
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  // An image's display name is its path, which may itself hold "^": the
  // two halves of "P^P" are taken as path and name; otherwise the name is
  // what follows the last "^".
  std::size_t split = std::string_view::npos;
  if (rest.size() % 2 == 1 && rest[rest.size() / 2] == '^' &&
      rest.substr(0, rest.size() / 2) == rest.substr(rest.size() / 2 + 1)) {
    split = rest.size() / 2;
  } else {
    split = rest.rfind('^');
  }
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  backup.path = std::string(rest.substr(0, split));
  backup.displayName = std::string(rest.substr(split + 1));
  return backup;
}

}  // namespace

std::string TableBackupTrailer(const std::vector<std::uint64_t>& offsets, const std::string& path,
                               const std::string& displayName) {
  std::string text;
  for (const std::uint64_t offset : offsets) {
    text += std::to_string(offset);
    text += '^';
  }
  text += path;
  text += '^';
  text += displayName;
  return text;
}

std::optional<TableBackup> ParseTableBackup(std::span<const std::uint8_t> file, std::uint64_t diskBytes) {
  if (diskBytes < kTableRecordBytes) return std::nullopt;
  const std::uint64_t lastRecordOffset = diskBytes - kTableRecordBytes;
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  for (std::size_t count = file.size() / kTableRecordBytes; count > 0; --count) {
    const std::size_t bodyBytes = count * kTableRecordBytes;
    auto backup = ParseTrailer(text.substr(bodyBytes), count, lastRecordOffset);
    if (!backup) continue;
    backup->records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * kTableRecordBytes), kTableRecordBytes,
                  backup->records[i].begin());
    }
    return backup;
  }
  return std::nullopt;
}

}  // namespace ferrox
