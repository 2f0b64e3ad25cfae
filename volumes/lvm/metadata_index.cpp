#include "volumes/lvm/metadata_index.h"

#include <algorithm>

namespace ferrox {

MetadataIndex::MetadataIndex(std::string_view text) : text_(text) {
  const auto& opens = Positions("{");
  closingBrace_.assign(opens.size(), npos);
  // The block a "{" opens ends at the first "}" that brings the nesting back
  // below it; that depends only on the text after the "{", so one pass with
  // a stack serves every sub-range.
  std::vector<std::size_t> open;
  std::size_t nextOpen = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '{') {
      open.push_back(nextOpen++);
    } else if (text_[i] == '}' && !open.empty()) {
      closingBrace_[open.back()] = i;
      open.pop_back();
    }
  }
}

const std::vector<std::size_t>& MetadataIndex::Positions(std::string_view needle) const {
  const auto found = positions_.find(needle);
  if (found != positions_.end()) return found->second;
  std::vector<std::size_t> list;
  if (!needle.empty()) {
    for (std::size_t at = text_.find(needle); at != npos; at = text_.find(needle, at + 1)) list.push_back(at);
  }
  return positions_.emplace(std::string(needle), std::move(list)).first->second;
}

std::size_t MetadataIndex::Find(std::string_view needle, TextRange range) const {
  if (range.empty() || needle.empty()) return npos;
  const auto& list = Positions(needle);
  const auto it = std::lower_bound(list.begin(), list.end(), range.begin);
  if (it == list.end() || *it > range.end || range.end - *it < needle.size()) return npos;
  return *it;
}

std::size_t MetadataIndex::Count(std::string_view needle, TextRange range) const {
  if (range.empty()) return 0;
  const auto& list = Positions(needle);
  return static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), range.end) -
                                  std::lower_bound(list.begin(), list.end(), range.begin));
}

TextRange MetadataIndex::BraceBlock(TextRange range) const {
  if (range.empty()) return {};
  const std::size_t firstOpen = Find("{", range);
  if (firstOpen == npos) return {};
  // The pairing of closing braces starts one character in: a "}" at the very
  // start is never counted.
  const std::size_t firstClose = Find("}", {range.begin + 1, range.end});
  if (firstClose != npos && firstClose < firstOpen) return {range.begin, firstClose + 1};
  const auto& opens = Positions("{");
  const auto index = static_cast<std::size_t>(std::lower_bound(opens.begin(), opens.end(), firstOpen) - opens.begin());
  const std::size_t close = closingBrace_[index];
  if (close == npos || close >= range.end) return {};
  return {range.begin, close + 1};
}

std::string_view MetadataIndex::Value(TextRange range, std::string_view key) const {
  const std::size_t at = Find(key, range);
  if (at == npos) return {};
  if (key == "stripes") {
    const std::size_t open = Find("[", {at, range.end});
    if (open == npos) return {};
    const std::size_t close = Find("]", {open, range.end});
    if (close == npos) return {};
    return text_.substr(open + 1, close - open - 1);
  }
  const std::size_t lineEnd = Find("\n", {at, range.end});
  if (lineEnd == npos) return {};
  const std::size_t equals = Find("=", {at, lineEnd});
  if (equals == npos || equals + 2 >= lineEnd) return {};
  return text_.substr(equals + 2, lineEnd - equals - 2);
}

}  // namespace ferrox
