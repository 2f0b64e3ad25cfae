/*
 * Pins the exact text of the time, size and count formatters, and the results of the code page
 * conversions and the UTF-8 escaper. Most expectations sit in tables beside their input; the
 * calendar is also compared with the C library. The code page tests share one legacy page setting,
 * so the test that selects another page puts GBK back.
 */
#include "storage/text_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

namespace ferrox {
namespace {

struct TimeCase {
  std::uint32_t seconds;
  const char* text;
};

// Fields carry no leading zeros. The rows sit at edges such as the last second of a day, the end
// of February and the largest 32-bit value.
TEST(FormatUnixTime, Table) {
  const TimeCase cases[] = {
      {0, "1970-1-1 0:0:0"},
      {951782400, "2000-2-29 0:0:0"},
      {4294967295u, "2106-2-7 6:28:15"},
      {86399, "1970-1-1 23:59:59"},
      {31536000, "1971-1-1 0:0:0"},
      {1700000000, "2023-11-14 22:13:20"},
      {951868800, "2000-3-1 0:0:0"},  // 2000 is a leap year (divisible by 400)
      {4107542400u, "2100-3-1 0:0:0"},  // 2100 is not
  };
  for (const auto& c : cases) EXPECT_EQ(FormatUnixTime(c.seconds), c.text) << c.seconds;
}

// The whole 32-bit range, sampled with a prime stride, agrees with the C
// library's UTC calendar.
TEST(FormatUnixTime, AgreesWithGmtimeOverTheRange) {
  // The counter has 64 bits because a 32-bit one would wrap before passing UINT32_MAX and the loop
  // would never end. The stride gives 4296 samples.
  for (std::uint64_t seconds = 0; seconds <= UINT32_MAX; seconds += 999983) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ASSERT_NE(gmtime_r(&t, &parts), nullptr);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d-%d-%d %d:%d:%d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    ASSERT_EQ(FormatUnixTime(static_cast<std::uint32_t>(seconds)), expected) << seconds;
  }
}

struct SizeCase {
  std::uint64_t value;
  const char* text;
};

// GB starts at a tenth, 107374182.4 bytes: 107374183 prints as 0.1 GB, one byte less as 102.4 MB.
// The sector count is the value divided by 512 and cut, so 100000 gives 195.
TEST(FormatSizeAuto, Table) {
  const SizeCase cases[] = {
      {0, "0.0 KB (0 sec)"},
      {1048576, "1.0 MB (2048 sec)"},
      {107374183, "0.1 GB (209715 sec)"},
      {107374182, "102.4 MB (209715 sec)"},
      {100000, "97.7 KB (195 sec)"},  // g below 0.0001
      {1073741824ull * 500, "500.0 GB (1048576000 sec)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeAuto(c.value), c.text) << c.value;
}

// The unit is chosen before rounding, so one byte short of 2^50 prints 1024.0TB, while 2^50 itself
// is a bare number.
TEST(FormatSizeUnits, Table) {
  const SizeCase cases[] = {
      {0, "0"},
      {1, "1.0B"},
      {1023, "1023.0B"},
      {1024, "1.0KB"},
      {1536, "1.5KB"},
      {1048576, "1.0MB"},
      {1073741824ull, "1.0GB"},
      {1099511627776ull, "1.0TB"},
      {1125899906842624ull - 1, "1024.0TB"},
      {1125899906842624ull, "1125899906842624"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSizeUnits(c.value), c.text) << c.value;
}

TEST(FormatSizeGB, UnitNeverChanges) {
  EXPECT_EQ(FormatSizeGB(10 * 1024 * 1024), "0.0 GB");
  EXPECT_EQ(FormatSizeGB(1000000000), "0.9 GB");
  EXPECT_EQ(FormatSizeGB(2048ull * 1024 * 1024 * 1024), "2048.0 GB");
}

// 2097152 sectors of 512 bytes make one G and the quotient is cut, so 6291461 sectors, 3 G and 5
// over, print as 3G.
TEST(PlainCounts, Texts) {
  EXPECT_EQ(FormatGbAndSectors(2097152 * 3 + 5), "3G(6291461 Sectors)");
  EXPECT_EQ(FormatGbAndSectors(100), "0G(100 Sectors)");
  EXPECT_EQ(FormatByteCount(18446744073709551615ull), "18446744073709551615 Bytes");
  EXPECT_EQ(FormatSectorCount(2048), "2048 Sectors");
}

TEST(CodePages, EmptyTextHasOnlyTheTerminator) {
  std::size_t length = 0;
  const auto ansi = Utf8ToAnsi("", &length);
  ASSERT_TRUE(ansi);
  EXPECT_EQ(*ansi, "");
  EXPECT_EQ(length, 1u);
  const auto utf8 = AnsiToUtf8("", &length);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(length, 1u);
}

TEST(CodePages, GbkRoundTripAndReplacement) {
  ASSERT_TRUE(SetLegacyCodePage("GBK"));
  const std::string utf8 = "数据恢复";  // four characters, two bytes each in GBK
  std::size_t length = 0;
  const auto gbk = Utf8ToAnsi(utf8, &length);
  ASSERT_TRUE(gbk);
  EXPECT_EQ(gbk->size(), 8u);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(*AnsiToUtf8(*gbk), utf8);

  // A character GBK lacks and a byte that is no UTF-8 become '?'.
  EXPECT_EQ(*Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");
  EXPECT_EQ(*Utf8ToAnsi("a\xFFz"), "a?z");
  // Text ends at the first zero byte.
  EXPECT_EQ(*AnsiToUtf8(std::string_view("ab\0cd", 5)), "ab");
}

TEST(CodePages, ConfigurableCodePage) {
  EXPECT_FALSE(SetLegacyCodePage("NO-SUCH-CODEPAGE"));
  // A refused name leaves the page in force as it was.
  EXPECT_EQ(LegacyCodePage(), "GBK");
  ASSERT_TRUE(SetLegacyCodePage("CP1252"));
  EXPECT_EQ(*AnsiToUtf8("\xE9"), "é");
  ASSERT_TRUE(SetLegacyCodePage("GBK"));
}

TEST(EscapeInvalidUtf8, EscapesOnlyBadBytes) {
  EXPECT_EQ(EscapeInvalidUtf8("plain"), "plain");
  EXPECT_EQ(EscapeInvalidUtf8("数据"), "数据");
  EXPECT_EQ(EscapeInvalidUtf8("a\xC3z"), "a\\xC3z");
  EXPECT_EQ(EscapeInvalidUtf8("\xC1\xBF"), "\\xC1\\xBF");  // overlong form
  EXPECT_EQ(EscapeInvalidUtf8("\xED\xA0\x80"), "\\xED\\xA0\\x80");  // surrogate
  // The literal is split before c because c is a hex digit and would be taken into the \xB0
  // escape.
  EXPECT_EQ(EscapeInvalidUtf8("ab\xE6\x95\xB0" "c\x80" "d"), "ab数c\\x80d");  // runs around a sequence
  EXPECT_EQ(EscapeInvalidUtf8("x\xE6\x95"), "x\\xE6\\x95");  // cut at the end
  EXPECT_EQ(EscapeInvalidUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace ferrox
