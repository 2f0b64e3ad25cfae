#include <gtest/gtest.h>

#include <filesystem>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "extfs/inode_edit.h"
#include "extfs/name_encoding.h"
#include "storage/byte_reader.h"
#include "storage/text_format.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::FixturePath;
using testing::HaveFixture;

constexpr std::uint64_t kGuiPartitionSector = 2048;

// A 256-byte record of a regular file (mode 0100644) with extents, one
// leaf entry, flags 0x80800 and size-high 0.
std::vector<std::uint8_t> FileRecord() {
  std::vector<std::uint8_t> record(256, 0);
  PutLe16(record, 0, 0x81A4);
  PutLe32(record, 4, 5000);
  PutLe16(record, 26, 1);
  PutLe32(record, 28, 10);
  PutLe32(record, 32, 0x80800);
  PutLe16(record, 40, 0xF30A);
  PutLe16(record, 42, 1);
  PutLe16(record, 44, 4);
  PutLe32(record, 52, 0);     // first logical block
  PutLe16(record, 56, 5);     // length
  PutLe16(record, 58, 0);     // start high
  PutLe32(record, 60, 1234);  // start low
  record[200] = 0x5A;         // something past the core
  return record;
}

struct EditCase {
  const char* what;
  void (*edit)(InodeEditFields&);
  // Offset and bytes expected there afterwards; every other byte unchanged.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> changed;
};

TEST(InodeEdit, OnlyTheChangedFieldsAreWritten) {
  const std::vector<EditCase> cases = {
      {"nothing", [](InodeEditFields&) {}, {}},
      {"type 4 keeps the permissions", [](InodeEditFields& f) { f.typeCode = 4; }, {{0, {0xA4, 0x41}}}},
      {"type 0 writes mode 1", [](InodeEditFields& f) { f.typeCode = 0; }, {{0, {0x01, 0x00}}}},
      {"size above 4 GiB, both halves",
       [](InodeEditFields& f) { f.size = 0x123456789ull; },
       {{4, {0x89, 0x67, 0x45, 0x23}}, {108, {0x01, 0, 0, 0}}}},
      {"links", [](InodeEditFields& f) { f.links = 3; }, {{26, {3, 0}}}},
      {"sectors", [](InodeEditFields& f) { f.sectors = 0x10203; }, {{28, {3, 2, 1, 0}}}},
      {"extents off clears only its bit", [](InodeEditFields& f) { f.extents = 0; }, {{32, {0x00, 0x08, 0x00, 0}}}},
      {"one block pointer", [](InodeEditFields& f) { f.blockPointers[5] = 7; }, {{60, {7, 0, 0, 0}}}},
      {"leaf start low", [](InodeEditFields& f) { f.entryFields[0][3] = 99; }, {{60, {99, 0, 0, 0}}}},
      {"leaf length is 16 bits", [](InodeEditFields& f) { f.entryFields[0][1] = 0x10009; }, {{56, {9, 0}}}},
      {"depth 1 writes the entries as index entries",
       [](InodeEditFields& f) {
         f.depth = 1;
         f.entryFields[0] = {0, 777, 0, 0};
       },
       {{46, {1, 0}}, {52, {0, 0, 0, 0, 0x09, 0x03, 0, 0, 0, 0, 0, 0}}}},
  };
  const std::vector<std::uint8_t> original = FileRecord();
  const InodeEditFields shown = ReadEditFields(original);
  ASSERT_EQ(shown.typeCode, 8u);
  ASSERT_EQ(shown.extents, 1u);
  ASSERT_EQ(shown.entryFields[0], (ExtentEntryFields{0, 5, 0, 1234}));
  for (const EditCase& c : cases) {
    std::vector<std::uint8_t> record = original;
    InodeEditFields edited = shown;
    c.edit(edited);
    WriteEditedFields(shown, edited, record);
    std::vector<std::uint8_t> expected = original;
    for (const auto& [offset, bytes] : c.changed) std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
    EXPECT_EQ(record, expected) << c.what;
  }
}

TEST(InodeEdit, TheCopyIsTheRecordUpTo1024Bytes) {
  EXPECT_EQ(EditableInodeCopy(std::vector<std::uint8_t>(256, 1), 132).size(), 256u);
  EXPECT_EQ(EditableInodeCopy(std::vector<std::uint8_t>(4096, 1), 132).size(), 1024u);
  EXPECT_EQ(EditableInodeCopy(std::vector<std::uint8_t>(), 132), std::vector<std::uint8_t>(132, 0));
}

class InodeEditOnImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFixture("gui-ext4.img")) GTEST_SKIP() << "gui-ext4.img not built";
    volume = testing::OpenFixtureVolume("gui-ext4.img", kGuiPartitionSector, "EXT4");
    ASSERT_NE(volume, nullptr);
  }
  std::uint32_t InodeOf(const std::string& path) {
    const auto tree = testing::ListTree(*volume);
    const auto it = tree.find(path);
    return it == tree.end() ? 0 : it->second.inode;
  }
  std::string Icat(std::uint32_t inode) {
    const std::string file = (out / ("icat-" + std::to_string(inode))).string();
    testing::RunCommand("icat -o " + std::to_string(kGuiPartitionSector) + " '" + FixturePath("gui-ext4.img") + "' " +
                        std::to_string(inode) + " > '" + file + "'");
    return testing::Sha256Of(file);
  }
  std::unique_ptr<ExtVolume> volume;
  testing::TempDir out;
};

// The editor's record of an inode nobody edited extracts to the very file
// icat reads for that inode; a shortened size gives its first bytes.
TEST_F(InodeEditOnImage, AnUneditedInodeExtractsAsIcatReadsIt) {
  const std::uint32_t inode = InodeOf("keep/random.bin");
  ASSERT_NE(inode, 0u);
  const std::optional<InodeRecord> record = volume->ReadInode(InodeNumber(inode));
  ASSERT_TRUE(record);
  ASSERT_EQ(record->bytes.size(), 256u);
  std::vector<std::uint8_t> image = EditableInodeCopy(record->bytes, kInodeCoreBytes);
  EXPECT_EQ(image, record->bytes);
  const InodeEditFields shown = ReadEditFields(image);
  EXPECT_EQ(shown.size, 700000u);
  WriteEditedFields(shown, shown, image);
  EXPECT_EQ(image, record->bytes);

  fs::create_directory(out / "whole");
  Exporter exporter(*volume);
  ASSERT_TRUE(exporter.ExtractCustomInode(image, inode, testing::OpenFolder((out / "whole").string())));
  EXPECT_EQ(testing::Sha256Of((out / "whole" / "tempfile").string()), Icat(inode));

  InodeEditFields shorter = shown;
  shorter.size = 1000;
  WriteEditedFields(shown, shorter, image);
  fs::create_directory(out / "short");
  ASSERT_TRUE(exporter.ExtractCustomInode(image, inode, testing::OpenFolder((out / "short").string())));
  testing::RunCommand("head -c 1000 '" + (out / ("icat-" + std::to_string(inode))).string() + "' > '" +
                      (out / "head").string() + "'");
  EXPECT_EQ(testing::Sha256Of((out / "short" / "tempfile").string()), testing::Sha256Of((out / "head").string()));
}

// Names are shown again from their raw bytes: the UTF-8 folder name read
// in the legacy code page, and back, is the name it was.
TEST_F(InodeEditOnImage, NamesAreShownAgainFromTheirRawBytes) {
  const std::uint32_t inode = InodeOf("文档");
  ASSERT_NE(inode, 0u);
  const FileNode* node = volume->tree().inodes.FindNode(inode);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(volume->utf8Names(), 1u);
  EXPECT_EQ(volume->tree().inodes.Name(*node), "文档");
  volume->SetUtf8Names(0);
  ReapplyNameEncoding(*volume);
  const std::string legacy(volume->tree().inodes.Name(*volume->tree().inodes.FindNode(inode)));
  EXPECT_NE(legacy, "文档");
  EXPECT_EQ(legacy, *AnsiToUtf8("文档"));
  EXPECT_EQ(volume->tree().inodes.Name(*volume->tree().inodes.FindNode(2)), "RootDir");
  volume->SetUtf8Names(1);
  ReapplyNameEncoding(*volume);
  EXPECT_EQ(volume->tree().inodes.Name(*volume->tree().inodes.FindNode(inode)), "文档");
}

}  // namespace
}  // namespace ferrox
