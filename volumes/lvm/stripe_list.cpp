#include "volumes/lvm/stripe_list.h"

#include "storage/checked_math.h"

namespace ferrox {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A run of decimal digits, saturating at the top of 64 bits; nothing when
// the text is not one.
bool ParseExtent(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = SaturatingAdd(SaturatingMul(value, std::uint64_t{10}), static_cast<std::uint64_t>(c - '0'));
  }
  return true;
}

}  // namespace

std::vector<StripeListEntry> SplitStripeList(std::string_view list) {
  std::vector<StripeListEntry> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t nameComma = list.find(',', at);
    if (nameComma == std::string_view::npos) break;
    const std::string_view quoted = Trimmed(list.substr(at, nameComma - at));
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') break;
    std::size_t extentEnd = list.find(',', nameComma + 1);
    if (extentEnd == std::string_view::npos) extentEnd = list.size();
    StripeListEntry entry;
    entry.name = quoted.substr(1, quoted.size() - 2);
    if (!ParseExtent(Trimmed(list.substr(nameComma + 1, extentEnd - nameComma - 1)), entry.startExtent)) break;
    entries.push_back(entry);
    at = extentEnd + 1;
  }
  return entries;
}

std::string_view QuotedText(std::string_view value) {
  const std::size_t open = value.find('"');
  if (open != std::string_view::npos) {
    const std::size_t close = value.find('"', open + 1);
    if (close != std::string_view::npos) return value.substr(open + 1, close - open - 1);
  }
  return Trimmed(value);
}

}  // namespace ferrox
