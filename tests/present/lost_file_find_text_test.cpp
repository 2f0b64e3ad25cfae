/*
 * Builds lost-file records by hand and compares the whole text LostFileFindText gives for each
 * with an expected string, which pins wording, line order and punctuation together. Version and
 * Path fill the two nested parts of a record, and the table pairs each record with its text and a
 * label shown on a mismatch.
 */
#include <gtest/gtest.h>

#include "present/scan_find_text.h"

namespace ferrox {
namespace {

// total and reused count data blocks and are printed as reused/total: sequence 17, size 38, total
// 1 and reused 0 read as 日志事务17，38字节，0/1.
LostFileVersion Version(VersionSource source, std::optional<std::uint32_t> sequence, std::uint64_t size,
                        std::uint64_t total, std::uint64_t reused, bool noData = false) {
  LostFileVersion version;
  version.source = source;
  version.sequence = sequence;
  version.size = size;
  version.blocksTotal = total;
  version.blocksReused = reused;
  version.noData = noData;
  return version;
}

TracedPath Path(std::vector<std::string> names, NameSource source, bool placed = true) {
  TracedPath path;
  // Copied before the move on the next line; in the other order rawNames would be filled from a
  // moved-from vector.
  path.rawNames = names;
  path.names = std::move(names);
  path.source = source;
  path.placed = placed;
  return path;
}

// A find's statistics list every trace it was merged from, each state with
// its size and reused blocks, the one saved (or why none is), and where
// its name and folder came from.
TEST(LostFileFindText, TracesStatesTheSavedOneAndThePath) {
  struct Case {
    const char* what;
    LostFile file;
    std::string text;
  };
  LostFile kernelDeleted;
  kernelDeleted.sources = {"inode", "journal"};
  kernelDeleted.versions = {Version(VersionSource::kInodeTable, std::nullopt, 0, 0, 0, true),
                            Version(VersionSource::kJournal, 17, 38, 1, 0)};
  // An index from 0, while the text numbers versions from 1, so 1 puts the saved mark on 版本2.
  kernelDeleted.chosen = 1;
  kernelDeleted.path = Path({"docs", "note.txt"}, NameSource::kJournal);

  LostFile reused;
  reused.sources = {"inode"};
  reused.versions = {Version(VersionSource::kInodeTable, std::nullopt, 11, 1, 1)};
  reused.path = Path({"small.txt"}, NameSource::kSlack);

  LostFile unplaced = reused;
  unplaced.versions = {Version(VersionSource::kInodeTable, std::nullopt, 20, 1, 0)};
  unplaced.versions[0].mapDamaged = true;
  // With placed false the last line gives the bare name and lost+found instead of a path with a
  // leading slash.
  unplaced.path = Path({"g1.txt"}, NameSource::kFreedFolderBlock, false);

  LostFile nothing;
  nothing.sources = {"inode"};
  // noData takes the place of the block count in the version's line; path is left unset, so the
  // text ends in an unknown path.
  nothing.versions = {Version(VersionSource::kInodeTable, std::nullopt, 0, 0, 0, true)};

  LostFile cutOff;
  cutOff.sources = {"scattered"};
  // With 0 blocks in total the line goes from the size straight to the saved mark, without a 0/0
  // count.
  cutOff.versions = {Version(VersionSource::kScattered, std::nullopt, 1024, 0, 0)};
  cutOff.chosen = 0;
  cutOff.folder = true;
  cutOff.path = Path({"dir1"}, NameSource::kSlack);

  const Case cases[] = {
      {"kernel-deleted, from the journal", kernelDeleted,
       "来源：删除的inode、日志\n"
       "版本1：inode表，0字节，无数据（删除时已清除块映射）\n"
       "版本2：日志事务17，38字节，0/1个数据块已被重新使用（保存此版本）\n"
       "原路径：/docs/note.txt（名称取自日志中的目录块副本）"},
      {"blocks reused", reused,
       "来源：删除的inode\n"
       "版本1：inode表，11字节，1/1个数据块已被重新使用\n"
       "没有完整的版本：数据块已被其他文件占用，不保存\n"
       "原路径：/small.txt（名称取自目录块的空闲区）"},
      {"map read in part, folder unknown", unplaced,
       "来源：删除的inode\n"
       "版本1：inode表，20字节，0/1个数据块已被重新使用，块映射不完整（保存此版本）\n"
       "原名：g1.txt（名称取自已释放的目录块），所在文件夹未知，放在lost+found"},
      {"no data, no name", nothing,
       "来源：删除的inode\n"
       "版本1：inode表，0字节，无数据（删除时已清除块映射）\n"
       "没有可保存的数据\n"
       "原路径未知，放在lost+found"},
      {"cut-off folder", cutOff,
       "来源：零散文件扫描\n"
       "版本1：使用中、无目录引用的inode，1024字节（保存此版本）\n"
       "原路径：/dir1（名称取自目录块的空闲区）"},
  };
  for (const Case& c : cases) EXPECT_EQ(LostFileFindText(c.file), c.text) << c.what;
}

}  // namespace
}  // namespace ferrox
