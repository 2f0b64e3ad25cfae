#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "storage/memory_device.h"
#include "volumes/lvm/metadata_index.h"
#include "volumes/lvm/metadata_text.h"

namespace ferrox {
namespace {

TEST(MetadataValue, Table) {
  struct Row {
    const char* text;
    const char* key;
    const char* value;
  };
  const Row rows[] = {
      {"id = \"abc\"\n", "id", "\"abc\""},
      {"extent_size = 8192\n", "extent_size", "8192"},
      {"dev_size = 65536\t# 32 Megabytes\n", "dev_size", "65536\t# 32 Megabytes"},
      {"seqno = 3\r\n", "seqno", "3\r"},
      // Plain substring search: "id" inside a longer word on an earlier line.
      {"vgid_backup {\nid = \"x\"\n", "id", ""},
      {"pvid = 7\nid = 8\n", "id", "7"},
      {"id = \"last line without line feed\"", "id", ""},
      {"id =\n", "id", ""},
      {"id =x\n", "id", ""},
      {"id = \n", "id", ""},
      {"id \"no equals\"\n", "id", ""},
      {"id=  two\n", "id", " two"},
      {"nothing here\n", "id", ""},
      {"stripes = [\n\"pv0\", 0\n]\n", "stripes", "\n\"pv0\", 0\n"},
      {"stripes = [\"pv0\", 0,\n\"pv1\", 8]", "stripes", "\"pv0\", 0,\n\"pv1\", 8"},
      {"stripes = [ \"pv0\", 0\n", "stripes", ""},
      {"stripes = \"pv0\" ]\n", "stripes", ""},
      {"stripes ] [x]", "stripes", "x"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MetadataValue(row.text, row.key), row.value) << row.text;
    const MetadataIndex index(row.text);
    EXPECT_EQ(index.Value(index.All(), row.key), row.value) << row.text;
  }
}

TEST(FirstBraceBlock, Table) {
  struct Row {
    const char* text;
    const char* block;
  };
  const Row rows[] = {
      {"a {b}", "a {b}"},
      {"\n\npv0 {\nid = 1\n}\n\npv1 {\n}\n}", "\n\npv0 {\nid = 1\n}"},
      {"x{a{b}c}d}", "x{a{b}c}"},
      {"x{a}{b}", "x{a}"},
      {"x{a{b}", ""},     // never closes
      {"no braces", ""},
      {"", ""},
      {"x}y{z", "x}"},    // a stray closing brace ends the "block"
      {"}x{", ""},        // the first character is never a closing brace
      {"}{}", "}{}"},
      {"}}{", "}}"},
      {"x } only", ""},   // no opening brace at all
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FirstBraceBlock(row.text), row.block) << row.text;
    const MetadataIndex index(row.text);
    EXPECT_EQ(index.Text(index.BraceBlock(index.All())), row.block) << row.text;
  }
  // Braces inside quotes count like any other: the quoted "{" opens a level.
  EXPECT_EQ(FirstBraceBlock("n = \"{\"\nb {\n}\n}"), "n = \"{\"\nb {\n}\n}");
}

TEST(MetadataNumbers, Table) {
  struct Row {
    const char* text;
    std::int32_t int32;
    std::int64_t int64;
  };
  const Row rows[] = {
      {"8192", 8192, 8192},
      {"  42 # comment", 42, 42},
      {"\t-7\r", -7, -7},
      {"+5", 5, 5},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", std::numeric_limits<std::int32_t>::max(), 2147483648},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), -2147483648LL},
      {"-2147483649", std::numeric_limits<std::int32_t>::min(), -2147483649LL},
      {"8589934592", std::numeric_limits<std::int32_t>::max(), 8589934592LL},
      {"99999999999999999999", std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MetadataInt32(row.text), row.int32) << row.text;
    EXPECT_EQ(MetadataInt64(row.text), row.int64) << row.text;
  }
}

TEST(StripLeadingLineBreaks, Table) {
  EXPECT_EQ(StripLeadingLineBreaks("\n\nlv0"), "lv0");
  EXPECT_EQ(StripLeadingLineBreaks("\r\n\r\nlv0"), "lv0");
  EXPECT_EQ(StripLeadingLineBreaks("lv\n0"), "lv\n0");
  EXPECT_EQ(StripLeadingLineBreaks("\n\n"), "");
}

std::shared_ptr<std::vector<std::uint8_t>> Bytes(std::size_t size) {
  return std::make_shared<std::vector<std::uint8_t>>(size, 0);
}

void Put(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

TEST(ReadMetadataText, RoundsUpAndEndsAtNul) {
  auto bytes = Bytes(8192);
  Put(*bytes, 1000, std::string(600, 'a'));
  MemoryDevice device(bytes);
  std::string text;
  // 10 bytes asked: one whole sector is read, so the text runs on to 512.
  ASSERT_TRUE(ReadMetadataText(device, 1000, 10, text));
  EXPECT_EQ(text, std::string(512, 'a'));
  ASSERT_TRUE(ReadMetadataText(device, 1000, 1024, text));
  EXPECT_EQ(text, std::string(600, 'a'));  // the NUL after the text ends it
  ASSERT_TRUE(ReadMetadataText(device, 8000, 512, text));
  EXPECT_EQ(text, "");  // clipped at the end of the device
  ASSERT_TRUE(ReadMetadataText(device, 1u << 30, 512, text));
  EXPECT_EQ(text, "");
}

TEST(ReadMetadataText, AbsurdSizesAreCapped) {
  auto bytes = Bytes(3 * 1024 * 1024);
  std::memset(bytes->data(), 'x', bytes->size());
  MemoryDevice device(bytes);
  std::string text;
  ASSERT_TRUE(ReadMetadataText(device, 0, 0xFFFFFFFFu, text));
  EXPECT_EQ(text.size(), kMaxMetadataTextBytes);
  ASSERT_TRUE(ReadAreaMetadataText(device, 4096, 0, 512, 0xFFFFFFFFu, text));
  EXPECT_EQ(text.size(), kMaxMetadataTextBytes);
  // With the area's size known the read stays inside the area.
  ASSERT_TRUE(ReadAreaMetadataText(device, 4096, 8192, 512, 0xFFFFFFFFu, text));
  EXPECT_EQ(text.size(), 8192u - 512u);  // never longer than the area without its header
  ASSERT_TRUE(ReadAreaMetadataText(device, 4096, 8192, 9000, 100, text));
  EXPECT_EQ(text, "");  // a text offset outside the area
  ASSERT_TRUE(ReadAreaMetadataText(device, std::numeric_limits<std::uint64_t>::max() - 10, 0, 512, 100, text));
  EXPECT_EQ(text, "");
}

TEST(ReadAreaMetadataText, WrappedTextIsJoined) {
  // An area of 4096 bytes at byte 8192 whose text starts 100 bytes before
  // the area's end and continues after the 512-byte header.
  auto bytes = Bytes(16384);
  const std::string head(100, 'h');
  const std::string tail = "tail of the text";
  Put(*bytes, 8192 + 4096 - 100, head);
  Put(*bytes, 8192 + 4096, "data area, never metadata");
  Put(*bytes, 8192 + 512, tail);
  MemoryDevice device(bytes);
  std::string text;
  ASSERT_TRUE(ReadAreaMetadataText(device, 8192, 4096, 4096 - 100, head.size() + tail.size(), text));
  EXPECT_EQ(text, head + tail);
  // Without the area's size the run goes on past the area's end.
  ASSERT_TRUE(ReadAreaMetadataText(device, 8192, 0, 4096 - 100, head.size() + tail.size(), text));
  EXPECT_EQ(text, head + "data area, never metadata");
}

}  // namespace
}  // namespace ferrox
