#include <gtest/gtest.h>

#include <cstring>

#include "storage/disk_source.h"

namespace ferrox {
namespace {

struct DescriptorCase {
  const char* raw;
  const char* decoded;
};

TEST(DecodeDescriptorString, Table) {
  const DescriptorCase cases[] = {
      {"2020574443", "WDC"},              // hex pairs: two spaces, W, D, C, trimmed
      {"  WDC WD10EZEX  ", "WDC WD10EZEX"},  // plain text is trimmed
      {"ST1000DM003", "ST1000DM003"},     // holds letters beyond a-f: plain
      {"ABCDEF", "ABCDEF"},               // pairs give unprintable bytes: plain
      {"4142 43", "4142 43"},             // the blank reads as 0: 41 42 04 is unprintable, so plain
      {"2057 0", "W"},                    // 20 57 00: a space, W, then the end; trimmed
      {"WD\x01X", ""},                    // control character: empty
      {"", ""},
      {"414200", "AB"},                   // a decoded zero ends the text
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeDescriptorString(c.raw), c.decoded) << c.raw;
}

// Strings that never arrive as digit pairs (sysfs): the same rule without
// the hexadecimal reading.
TEST(PlainDescriptorString, Table) {
  const DescriptorCase cases[] = {
      {"4142", "4142"},                   // would read as "AB"
      {"2020", "2020"},                   // would read as two spaces, trimmed to nothing
      {"2020574443", "2020574443"},
      {"  WDC WD10EZEX  ", "WDC WD10EZEX"},
      {"WD\x01X", ""},                    // control character: empty
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainDescriptorString(c.raw), c.decoded) << c.raw;
  EXPECT_EQ(PlainDescriptorString(std::string(1500, 'x')).size(), 999u);
  EXPECT_EQ(PlainDescriptorString(std::string_view("SSD\0junk", 8)), "SSD");
}

TEST(DecodeDescriptorText, OffsetInBlock) {
  std::uint8_t block[64] = {};
  std::memcpy(block + 20, "Samsung SSD", 11);
  EXPECT_EQ(DecodeDescriptorText(block, 20), "Samsung SSD");
  EXPECT_EQ(DecodeDescriptorText(block, 0), "");
  EXPECT_EQ(DecodeDescriptorText(block, -4), "");
  EXPECT_EQ(DecodeDescriptorText(block, 64), "");  // beyond the block
}

TEST(DecodeDescriptorString, AtMost999Characters) {
  const std::string longText(1500, 'x');
  EXPECT_EQ(DecodeDescriptorString(longText).size(), 999u);
}

}  // namespace
}  // namespace ferrox
