// The backup file's trailer: written as the program always wrote it, read
// back strictly at any length.
#include "tools/ptable_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ferrox {
namespace {

// Fills record i with the byte i + 1, so record 0 is all 1s and record 1 all 2s, and a reader that
// mixes up their order is caught. The trailer follows the last record without padding. Counts must
// stay below 256, where the byte would wrap.
std::vector<std::uint8_t> FileOf(std::size_t records, const std::string& trailer) {
  std::vector<std::uint8_t> bytes(records * kTableRecordBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / kTableRecordBytes + 1);
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  return bytes;
}

constexpr std::uint64_t kDisk = std::uint64_t{1000000} * 512;

TEST(TableBackupTrailer, OffsetsEachFollowedByACaretThenPathAndName) {
  EXPECT_EQ(TableBackupTrailer({0, 1048576}, "/dev/sdb", "ATAdisk10001"), "0^1048576^/dev/sdb^ATAdisk10001");
  EXPECT_EQ(TableBackupTrailer({}, "/a.img", "/a.img"), "/a.img^/a.img");
}

// `path` and `name` are compared just for accepted trailers, so refused cases leave them empty.
struct TrailerCase {
  const char* what;
  std::size_t records;
  std::string trailer;
  bool accepted;
  std::string path = {};
  std::string name = {};
};

void PrintTo(const TrailerCase& c, std::ostream* out) { *out << c.what; }

class TrailerRead : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerRead, AcceptsOnlyTrailersThatReadStrictly) {
  const auto& c = GetParam();
  const auto file = FileOf(c.records, c.trailer);
  const auto backup = ParseTableBackup(file, kDisk);
  ASSERT_EQ(backup.has_value(), c.accepted);
  // The assertion above has matched the two flags, so an empty result here is an expected refusal
  // with nothing to compare.
  if (!backup) return;
  EXPECT_EQ(backup->records.size(), c.records);
  EXPECT_EQ(backup->offsets.size(), c.records);
  EXPECT_EQ(backup->path, c.path);
  EXPECT_EQ(backup->displayName, c.name);
  for (std::size_t i = 0; i < c.records; ++i) EXPECT_EQ(backup->records[i][0], i + 1);
}

std::string ManyOffsets(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += std::to_string(i * 2048 * 512) + "^";
  return text;
}

// With 1000000 sectors the last valid offset is 511999488, and kDisk itself is one sector too far.
// In "too_few_offsets" the reader wants a third number and meets "/p". "zero_byte" passes its
// length of 8, since a plain literal would end at the zero and leave the valid "0^/p^n".
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailerRead,
    ::testing::Values(
        TrailerCase{"short", 2, "0^1048576^/dev/sdb^ATAdisk1", true, "/dev/sdb", "ATAdisk1"},
        TrailerCase{"image", 2, "0^1048576^/t/a.img^/t/a.img", true, "/t/a.img", "/t/a.img"},
        TrailerCase{"image_path_with_caret", 1, "0^/t/a^b.img^/t/a^b.img", true, "/t/a^b.img", "/t/a^b.img"},
        // 60 offsets and a long path: far beyond one sector of trailer.
        TrailerCase{"long", 60, ManyOffsets(60) + std::string(300, 'p') + "^name", true, std::string(300, 'p'),
                    "name"},
        TrailerCase{"last_sector", 1, std::to_string(kDisk - 512) + "^/p^n", true, "/p", "n"},
        TrailerCase{"past_the_end", 1, std::to_string(kDisk) + "^/p^n", false},
        TrailerCase{"unaligned", 2, "0^1048577^/p^n", false},
        TrailerCase{"sign", 2, "0^-512^/p^n", false},
        TrailerCase{"space", 2, "0^ 512^/p^n", false},
        TrailerCase{"too_few_offsets", 3, "0^512^/p^n", false},
        TrailerCase{"no_name", 1, "0^/p", false},
        TrailerCase{"no_caret", 1, "no trailer at all", false},
        TrailerCase{"zero_byte", 1, std::string("0^/p^n\0x", 8), false},
        TrailerCase{"huge_number", 1, "99999999999999999999999^/p^n", false},
        TrailerCase{"empty_path", 1, "0^^n", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TrailerRead, ATrailerOfManySectorsIsFoundWhereTheBodyEnds) {
  // 100 records whose trailer spans several sectors: the old reading (the
  // last length mod 512 bytes) would take a piece of it for the trailer.
  std::vector<std::uint64_t> offsets;
  // The offsets run downwards from 511999488, which shows that the reader needs no rising order.
  // Nine digits and a caret make 10 bytes apiece, so the trailer has 1000 + 416 + 1 + 1 = 1418
  // bytes; its length mod 512 would be 394.
  for (std::uint64_t i = 0; i < 100; ++i) offsets.push_back((999999 - i) * 512);
  const std::string trailer = TableBackupTrailer(offsets, "/dev/disk/by-id/" + std::string(400, 'x'), "D");
  ASSERT_GT(trailer.size(), 1024u);
  const auto backup = ParseTableBackup(FileOf(100, trailer), kDisk);
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->offsets, offsets);
  EXPECT_EQ(backup->displayName, "D");
}

// With 511 bytes there is no whole sector, so even offset 0 is refused; 512 bytes hold exactly the
// one it needs.
TEST(TrailerRead, NothingOnADiskSmallerThanOneSector) {
  EXPECT_FALSE(ParseTableBackup(FileOf(1, "0^/p^n"), 511));
  EXPECT_TRUE(ParseTableBackup(FileOf(1, "0^/p^n"), 512));
}

}  // namespace
}  // namespace ferrox
