#include "volumes/dir_entry_rule.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/byte_reader.h"

namespace ferrox {
namespace {

// The one rule under its two settings: the tree walk's (linked) and that
// of entries found away from a live chain (found, 100 inodes).
TEST(DirEntryRule, LinkedAndFound) {
  struct Case {
    const char* what;
    std::uint32_t inode;
    std::uint16_t recLen;
    std::uint8_t nameLength;
    std::uint8_t type;
    std::size_t bytes;  // from the entry to the end of what is searched
    bool linked;
    bool found;
  };
  const Case cases[] = {
      {"a file", 11, 12, 1, 1, 64, true, true},
      {"a folder", 11, 12, 1, 2, 64, true, true},
      {"a link", 11, 12, 1, 7, 64, true, true},
      {"no file type (the inode's mode tells)", 11, 12, 1, 0, 64, true, false},
      {"a device", 11, 12, 1, 3, 64, false, false},
      {"inode 0: removed", 0, 12, 1, 1, 64, false, false},
      {"inode 1: the bad-blocks list", 1, 12, 1, 1, 64, false, false},
      {"a reserved inode", 5, 12, 1, 1, 64, true, false},
      {"past the inode count", 101, 12, 1, 1, 64, true, false},
      {"no name", 11, 12, 0, 1, 64, true, false},
      {"rec_len of a header", 11, 8, 1, 1, 64, true, false},
      {"rec_len not a multiple of 4", 11, 14, 1, 1, 64, true, false},
      {"rec_len not longer than the name", 11, 12, 12, 1, 64, true, false},
      {"name past the bytes searched", 11, 16, 13, 1, 16, false, true},
      {"header cut short", 11, 12, 1, 1, 7, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> entry(c.bytes);
    PutLe32(entry, 0, c.inode);
    PutLe16(entry, 4, c.recLen);
    if (entry.size() >= 8) {
      entry[6] = c.nameLength;
      entry[7] = c.type;
    }
    EXPECT_EQ(IsDirEntry(entry, LinkedEntryRule()), c.linked) << c.what;
    EXPECT_EQ(IsDirEntry(entry, FoundEntryRule(100)), c.found) << c.what;
  }
}

}  // namespace
}  // namespace ferrox
