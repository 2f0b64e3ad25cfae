#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ferrox {

// One entry of a segment's "stripes" value: the quoted volume name (without
// its quotes) and the physical extent written after it.
struct StripeListEntry {
  std::string_view name;
  std::uint64_t startExtent = 0;
};

// The entries of a "stripes" value (the text between its brackets):
// `"pv0", 10, "pv1", 10`, white space and line breaks anywhere between the
// pieces. Stops at the first entry that is not a quoted name, a comma and
// a run of digits, so a damaged list yields only the entries before the
// damage.
std::vector<StripeListEntry> SplitStripeList(std::string_view list);

// The text between the first two double quotes of a value ("striped" for
// `"striped"\r # comment`); the value without surrounding white space when
// it holds no such pair.
std::string_view QuotedText(std::string_view value);

}  // namespace ferrox
