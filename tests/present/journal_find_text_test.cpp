#include <gtest/gtest.h>

#include "present/scan_find_text.h"

namespace ferrox {
namespace {

// What a journal find's statistics add, and what the view says when a
// journal scan ends: nothing when all went as it should.
TEST(JournalFindText, PathsIncompleteMapsAndEndNotices) {
  JournalScanSummary summary;
  summary.journalFound = true;
  summary.journalValid = true;
  summary.originalPaths[7] = "/docs/a.txt";
  EXPECT_EQ(JournalFindText(summary, 7, false), "原路径：/docs/a.txt");
  EXPECT_EQ(JournalFindText(summary, 8, false), "原路径未知");
  EXPECT_EQ(JournalFindText(summary, 7, true), "原路径：/docs/a.txt；块映射不完整");

  struct Case {
    bool valid;
    std::uint64_t cutShort;
    std::string notice;
  };
  const Case cases[] = {
      {true, 0, ""},
      {false, 0, "日志超级块无效，未读取日志"},
      {true, 2, "2个文件的块映射超出读取限制，只取得一部分"},
  };
  for (const Case& c : cases) {
    summary.journalValid = c.valid;
    summary.cutShort = c.cutShort;
    EXPECT_EQ(JournalScanNotice(summary), c.notice) << c.valid << " " << c.cutShort;
  }
}

}  // namespace
}  // namespace ferrox
