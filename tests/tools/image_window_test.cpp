// Typed starts and counts: strict digits, checked arithmetic, a window
// that is shortened and never moved.
#include "tools/image_window.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tools/sector_number.h"

namespace ferrox {
namespace {

// Feeds typed start and count texts to PlanImageWindow and checks the window it returns, or the
// refusal text it leaves when it returns none. The source has 10000 sectors unless a test needs a
// partial last sector or a size near 2^64. The target size is optional: std::nullopt leaves the
// check for room out of the test. The number parsing and checked arithmetic are also tested
// directly, since a product that wrapped would turn a huge start into a small one.
constexpr std::uint64_t kSourceSectors = 10000;
constexpr std::uint64_t kSourceBytes = kSourceSectors * 512;

struct StartCase {
  const char* name;
  const char* start;
  // A size of 0 can stand for a refusal because no accepted case here expects 0.
  std::uint64_t sectors;  // 0: refused
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }


class SourceStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(SourceStart, ShortensTheWindowOrRefusesWithTheFieldsMessage) {
  const auto& c = GetParam();
  ImageFields fields;
  fields.sourceStart = c.start;
  std::string refusal;
  const auto window = PlanImageWindow(fields, kSourceBytes, std::nullopt, refusal);
  if (c.sectors == 0) {
    EXPECT_FALSE(window);
    EXPECT_EQ(refusal, kBadSourceStartText);
    return;
  }
  ASSERT_TRUE(window) << refusal;
  EXPECT_EQ(window->size, c.sectors * 512);
  // A later start takes sectors off the front and leaves the end in place: start 100 gives offset
  // 51200 and 9900 sectors, which together reach the source's end again.
  EXPECT_EQ(window->sourceOffset + window->size, kSourceBytes);
}

// Sector 9999 is the last, so 10000 leaves nothing to copy. 2^55 times 512 is 2^64, which would
// wrap to offset 0 and pass as a start of zero. 18446744073709551616 is 2^64 itself, one more than
// 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(Typed, SourceStart,
                         ::testing::Values(StartCase{"zero", "0", kSourceSectors},
                                           StartCase{"hundred", "100", kSourceSectors - 100},
                                           StartCase{"lastSector", "9999", 1}, StartCase{"atTheEnd", "10000", 0},
                                           StartCase{"twoToThe55", "36028797018963968", 0},
                                           StartCase{"negative", "-1", 0}, StartCase{"exponent", "1e3", 0},
                                           StartCase{"overflowing", "18446744073709551616", 0},
                                           StartCase{"blankAround", " 5", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses StartCase with another meaning: here `sectors` is the expected target start, not the
// window's length, and 0 still marks a refusal.
class TargetStart : public ::testing::TestWithParam<StartCase> {};

// The target has room for the whole source and 100 sectors more.
TEST_P(TargetStart, RefusesStartsThatLeaveTooLittleRoom) {
  const auto& c = GetParam();
  ImageFields fields;
  fields.targetStart = c.start;
  std::string refusal;
  const auto window = PlanImageWindow(fields, kSourceBytes, kSourceBytes + 100 * 512, refusal);
  if (c.sectors == 0) {
    EXPECT_FALSE(window);
    // Either text is accepted, as a start may be invalid in itself or be valid and leave too
    // little room.
    EXPECT_TRUE(refusal == kBadTargetStartText || refusal == kTargetTooSmallText) << refusal;
    return;
  }
  ASSERT_TRUE(window) << refusal;
  EXPECT_EQ(window->targetOffset, c.sectors * 512);
}

// The target has 10100 sectors. Start 100 leaves exactly the 10000 needed, and 101 leaves 9999,
// one too few.
INSTANTIATE_TEST_SUITE_P(Typed, TargetStart,
                         ::testing::Values(StartCase{"hundred", "100", 100},
                                           StartCase{"hundredAndOne", "101", 0}, StartCase{"atTheEnd", "10100", 0},
                                           StartCase{"twoToThe55", "36028797018963968", 0},
                                           StartCase{"negative", "-1", 0}, StartCase{"exponent", "1e3", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageWindow, TargetStartZeroFits) {
  std::string refusal;
  // The target is as large as the source, so the fit has no sector to spare; default fields have
  // to mean the whole source from its start.
  const auto window = PlanImageWindow(ImageFields{}, kSourceBytes, kSourceBytes, refusal);
  ASSERT_TRUE(window) << refusal;
  EXPECT_EQ(window->targetOffset, 0u);
}

TEST(ImageWindow, TheCountShortensTheWindowAndZeroIsRefused) {
  ImageFields fields;
  fields.sourceStart = "100";
  fields.sectorCount = "50";
  std::string refusal;
  auto window = PlanImageWindow(fields, kSourceBytes, std::nullopt, refusal);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->sourceOffset, 100u * 512);
  EXPECT_EQ(window->size, 50u * 512);
  // More than the source holds is cut, not refused: from sector 100 on, 9900 are left. The start
  // stays set from the calls before.
  fields.sectorCount = "999999";
  window = PlanImageWindow(fields, kSourceBytes, std::nullopt, refusal);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->size, (kSourceSectors - 100) * 512);
  fields.sectorCount = "0";
  EXPECT_FALSE(PlanImageWindow(fields, kSourceBytes, std::nullopt, refusal));
  EXPECT_EQ(refusal, kBadSourceCountText);
}

TEST(ImageWindow, ALastPartialSectorIsPartOfTheWindow) {
  std::string refusal;
  const auto window = PlanImageWindow(ImageFields{}, 3 * 512 + 100, std::nullopt, refusal);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->size, 3u * 512 + 100);
  ImageFields last;
  // Sector 3 begins at byte 1536 of 1636, so the window is the last 100 bytes and is not rounded
  // to a full sector.
  last.sourceStart = "3";
  const auto tail = PlanImageWindow(last, 3 * 512 + 100, std::nullopt, refusal);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size, 100u);
}

TEST(SectorNumber, CheckedArithmeticRefusesWhatDoesNotFit) {
  // 2^55 * 2^9 is 2^64, one past the largest value; 2^20 * 2^9 is 2^29 and fits.
  EXPECT_FALSE(CheckedMultiply(std::uint64_t{1} << 55, 512));
  EXPECT_EQ(CheckedMultiply(std::uint64_t{1} << 20, 512), std::uint64_t{1} << 29);
  EXPECT_FALSE(CheckedAdd(UINT64_MAX, 1));
  EXPECT_EQ(ParseSectorNumber("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(ParseSectorNumber(""));
  EXPECT_FALSE(ParseSectorNumber("+1"));
}

// A source whose metadata claims nearly 2^64 bytes: its last partial
// sector ends past 2^64, so the whole of it is refused rather than wrapped
// to a window of 0 bytes; a counted window inside it still fits.
TEST(ImageWindow, AWindowPastTwoToThe64IsRefused) {
  // 2^64 - 1 bytes are 2^55 - 1 full sectors and 511 bytes. Rounded up to whole sectors this is
  // 2^64, which does not fit. Starting one sector later brings the rounded size down to 2^64 -
  // 512, which does.
  constexpr std::uint64_t kHuge = ~std::uint64_t{0};
  const struct {
    const char* start;
    const char* count;
    std::uint64_t size;  // 0: refused
  } cases[] = {
      {"0", "", 0},
      {"1", "", kHuge - 512},  // from sector 1 on, the window ends at the source's end
      {"0", "36028797018963968", 0},  // 2^55 sectors: 2^64 bytes
      {"0", "100", 100 * 512},
      {"36028797018963967", "", 511},  // the last, partial sector alone
  };
  for (const auto& c : cases) {
    ImageFields fields;
    fields.sourceStart = c.start;
    fields.sectorCount = c.count;
    std::string refusal;
    const auto window = PlanImageWindow(fields, kHuge, std::nullopt, refusal);
    if (c.size == 0) {
      // The message is built only when the check fails, that is when a window exists, so reading
      // its size here is valid.
      EXPECT_FALSE(window) << c.start << " " << c.count << ": " << window->size;
      EXPECT_EQ(refusal, kWindowTooLargeText);
      continue;
    }
    ASSERT_TRUE(window) << c.start << " " << c.count << ": " << refusal;
    EXPECT_EQ(window->size, c.size);
  }
}

}  // namespace
}  // namespace ferrox
