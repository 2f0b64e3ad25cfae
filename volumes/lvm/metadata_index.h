#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ferrox {

// A stretch [begin, end) of a metadata text.
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin >= end; }
};

// Answers the searches of the metadata primitives (first occurrence of a
// key, brace blocks, values) over sub-ranges of one text without copying
// it. Every search is a binary search in position lists built once per
// needle, so damaged texts with thousands of nested or repeated blocks cost
// no more than a well-formed one of the same size. Results equal those of
// MetadataValue and FirstBraceBlock applied to the copied sub-range.
class MetadataIndex {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  explicit MetadataIndex(std::string_view text);

  std::string_view text() const { return text_; }
  std::string_view Text(TextRange range) const { return text_.substr(range.begin, range.end - range.begin); }
  TextRange All() const { return {0, text_.size()}; }

  // First position in [range.begin, range.end) where `needle` occurs wholly
  // inside the range; npos when none.
  std::size_t Find(std::string_view needle, TextRange range) const;
  // Number of occurrences of `needle` that start inside the range.
  std::size_t Count(std::string_view needle, TextRange range) const;
  // Start positions of `needle` in the whole text, ascending.
  const std::vector<std::size_t>& Positions(std::string_view needle) const;

  // FirstBraceBlock of the range: the range from its start through the
  // closing brace, or an empty range.
  TextRange BraceBlock(TextRange range) const;
  // MetadataValue of the range for `key`.
  std::string_view Value(TextRange range, std::string_view key) const;

 private:
  std::string_view text_;
  // For the k-th "{" of the text, the position of the "}" that closes it.
  std::vector<std::size_t> closingBrace_;
  mutable std::map<std::string, std::vector<std::size_t>, std::less<>> positions_;
};

}  // namespace ferrox
