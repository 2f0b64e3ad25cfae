// The undelete fixtures are what their truth files say, by the peer tools:
// lost files gone from the tree and live ones there with their bytes,
// every volume clean, the reused list exactly the lost files whose blocks
// debugfs finds in use again, and each image's own case (several groups,
// deep maps, names kept only in the journal, inodes and blocks taken by new
// files, older versions in the journal).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "tests/scans/undelete_test_support.h"

namespace ferrox::testing {
namespace {

// What was written after the loss: nothing, data that took some of the
// freed blocks, or new files whose blocks the allocator may or may not have
// taken from the lost ones.
enum class Afterwards { kNothing, kReusedBlocks, kNewFiles };

struct UndeleteImage {
  const char* name;
  int lost;
  int live;
  int earlier;
  bool madeByKernel;
  Afterwards afterwards;
};

const UndeleteImage kImages[] = {
    {"undel-ext4.img", 135, 3, 0, true, Afterwards::kNothing},
    {"undel-ext3.img", 135, 3, 0, true, Afterwards::kNothing},
    {"undel-ext2.img", 135, 3, 0, true, Afterwards::kNothing},
    {"undel-ext4-1k.img", 135, 3, 0, true, Afterwards::kNothing},
    {"undel-ext3-1k.img", 135, 3, 0, true, Afterwards::kNothing},
    {"undel-reuse-ext4.img", 135, 3, 0, true, Afterwards::kReusedBlocks},
    {"undel-reuse-ext3.img", 135, 3, 0, true, Afterwards::kReusedBlocks},
    {"undel-small-ext4.img", 135, 3, 0, true, Afterwards::kNewFiles},
    {"undel-versions-ext4.img", 2, 7, 7, true, Afterwards::kNewFiles},
    {"undel-versions-ext3.img", 2, 7, 7, true, Afterwards::kNewFiles},
    {"undel-dbg-ext4.img", 135, 3, 0, false, Afterwards::kReusedBlocks},
};

// One line of NAME.blocks: a lost regular file's inode and data runs.
struct LostBlocks {
  std::uint32_t inode = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // start, count
};

std::map<std::string, LostBlocks> LoadBlocks(const std::string& fixture) {
  std::map<std::string, LostBlocks> files;
  std::ifstream in(UndeleteTruthPath(fixture, ".blocks"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path, inode, runs;
    std::getline(fields, path, '\t');
    std::getline(fields, inode, '\t');
    std::getline(fields, runs);
    LostBlocks& file = files[path];
    file.inode = static_cast<std::uint32_t>(std::stoul(inode));
    std::istringstream list(runs);
    std::string run;
    while (std::getline(list, run, ',')) {
      const auto plus = run.find('+');
      file.runs.emplace_back(std::stoull(run.substr(0, plus)), std::stoull(run.substr(plus + 1)));
    }
  }
  return files;
}

std::string Debugfs(const std::string& image, const std::string& request) {
  return PeerOutput("debugfs -R '" + request + "' '" + image + "' 2>/dev/null");
}

std::uint64_t SuperblockNumber(const std::string& image, const std::string& field) {
  const std::string out = PeerOutput("dumpe2fs -h '" + image + "' 2>/dev/null");
  const auto at = out.find(field + ":");
  return at == std::string::npos ? 0 : std::stoull(out.substr(out.find_first_of("0123456789", at)));
}

// The blocks of `runs` debugfs testb finds in use.
std::set<std::uint64_t> BlocksInUse(const std::string& image, const std::map<std::string, LostBlocks>& files,
                                    const TempDir& dir) {
  const std::string commands = (dir / "testb").string();
  {
    std::ofstream out(commands);
    for (const auto& [path, file] : files)
      for (const auto& [start, count] : file.runs) out << "testb " << start << ' ' << count << '\n';
  }
  std::set<std::uint64_t> used;
  std::istringstream lines(PeerOutput("debugfs -f '" + commands + "' '" + image + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, number, rest;
    if (words >> first >> number >> rest && first == "Block" && rest == "marked") used.insert(std::stoull(number));
  }
  return used;
}

// The copies the journal keeps of the inode table block holding `inodeRef`
// (debugfs imap and logdump -O -b), read from the journal as debugfs dumps
// it: each copy's size (low 32 bits) and generation.
std::vector<std::pair<std::uint32_t, std::uint32_t>> JournalCopiesOfInode(const std::string& image, const std::string& inodeRef,
                                                                          const TempDir& dir) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;
  std::smatch match;
  const std::string imap = Debugfs(image, "imap " + inodeRef);
  if (!std::regex_search(imap, match, std::regex("located at block ([0-9]+), offset (0x[0-9a-f]+)"))) return copies;
  const std::string block = match[1];
  const std::uint64_t offset = std::stoull(match[2], nullptr, 16);
  const std::uint64_t blockSize = SuperblockNumber(image, "Block size");
  const std::string journal = (dir / "journal.bin").string();
  Debugfs(image, "dump <8> " + journal);
  std::ifstream in(journal, std::ios::binary);
  const std::string logged = Debugfs(image, "logdump -O -b " + block);
  const std::regex copy("FS block " + block + " logged at sequence [0-9]+, journal block ([0-9]+)");
  for (auto it = std::sregex_iterator(logged.begin(), logged.end(), copy); it != std::sregex_iterator(); ++it) {
    unsigned char inode[0x68] = {};
    in.seekg(static_cast<std::streamoff>(std::stoull((*it)[1]) * blockSize + offset));
    if (!in.read(reinterpret_cast<char*>(inode), sizeof inode)) return copies;
    const auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(inode[at] | inode[at + 1] << 8 | inode[at + 2] << 16 |
                                        static_cast<std::uint32_t>(inode[at + 3]) << 24);
    };
    copies.emplace_back(u32(4), u32(0x64));
  }
  return copies;
}

void PrintTo(const UndeleteImage& image, std::ostream* out) { *out << image.name; }

class UndeleteFixture : public ::testing::TestWithParam<UndeleteImage> {
 protected:
  void SetUp() override {
    if (!HaveFixture(GetParam().name)) {
      GTEST_SKIP() << GetParam().name << " is made only where root can attach and mount a loop device";
    }
    image_ = FixturePath(GetParam().name);
    manifest_ = LoadManifest(GetParam().name);
  }
  std::string image_;
  std::vector<ManifestEntry> manifest_;
};

TEST_P(UndeleteFixture, ManifestCountsEachStateOnce) {
  int lost = 0, live = 0, earlier = 0;
  std::set<std::pair<std::string, std::string>> seen;
  for (const ManifestEntry& entry : manifest_) {
    SCOPED_TRACE(entry.path);
    EXPECT_TRUE(std::regex_match(entry.sha256, std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(seen.insert({entry.path, entry.state}).second);
    EXPECT_NE(entry.path.front(), '/');
    if (entry.state == "lost") {
      ++lost;
    } else if (entry.state == "live") {
      ++live;
    } else {
      EXPECT_TRUE(std::regex_match(entry.state, std::regex("earlier:[1-9][0-9]*"))) << entry.state;
      ++earlier;
    }
  }
  EXPECT_EQ(lost, GetParam().lost);
  EXPECT_EQ(live, GetParam().live);
  EXPECT_EQ(earlier, GetParam().earlier);
}

TEST_P(UndeleteFixture, E2fsckFindsTheVolumeClean) {
  std::string out;
  EXPECT_EQ(RunCommand("e2fsck -fn '" + image_ + "' 2>&1", &out), 0) << out;
}

TEST_P(UndeleteFixture, LiveFilesReadBackAndLostOnesAreGone) {
  std::set<std::string> livePaths;
  int lostPaths = 0;
  TempDir dir;
  const std::string commands = (dir / "stat").string();
  {
    std::ofstream out(commands);
    for (const ManifestEntry& entry : manifest_) {
      if (entry.state == "lost") {
        out << "stat /" << entry.path << '\n';
        ++lostPaths;
      }
    }
  }
  const std::string statted = PeerOutput("debugfs -f '" + commands + "' '" + image_ + "' 2>&1");
  std::size_t notFound = 0;
  for (auto at = statted.find("File not found by ext2_lookup"); at != std::string::npos;
       at = statted.find("File not found by ext2_lookup", at + 1)) {
    ++notFound;
  }
  EXPECT_EQ(notFound, static_cast<std::size_t>(lostPaths));
  std::map<std::string, std::string> liveSums;
  for (const ManifestEntry& entry : manifest_) {
    if (entry.state != "live") continue;
    SCOPED_TRACE(entry.path);
    const std::string copy = (dir / "live").string();
    Debugfs(image_, "dump /" + entry.path + " " + copy);
    EXPECT_EQ(Sha256Of(copy), entry.sha256);
    liveSums[entry.path] = entry.sha256;
  }
  // An older content is an older content of a file that is there.
  for (const ManifestEntry& entry : manifest_) {
    if (entry.state.rfind("earlier:", 0) != 0) continue;
    SCOPED_TRACE(entry.path);
    ASSERT_TRUE(liveSums.contains(entry.path));
    EXPECT_NE(liveSums[entry.path], entry.sha256);
  }
}

TEST_P(UndeleteFixture, ReusedListsTheLostFilesWhoseBlocksAreInUseAgain) {
  const std::map<std::string, LostBlocks> files = LoadBlocks(GetParam().name);
  std::map<std::string, std::uint64_t> lostSizes;
  for (const ManifestEntry& entry : manifest_)
    if (entry.state == "lost") lostSizes[entry.path] = entry.size;
  ASSERT_FALSE(files.empty());
  for (const auto& [path, file] : files) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(lostSizes.contains(path));
    EXPECT_EQ(file.runs.empty(), lostSizes[path] == 0);
  }
  TempDir dir;
  const std::set<std::uint64_t> used = BlocksInUse(image_, files, dir);
  std::set<std::string> overwritten;
  for (const auto& [path, file] : files)
    for (const auto& [start, count] : file.runs)
      for (std::uint64_t block = start; block < start + count; ++block)
        if (used.contains(block)) overwritten.insert(path);
  EXPECT_EQ(LoadReused(GetParam().name), overwritten);
  if (GetParam().afterwards == Afterwards::kReusedBlocks) {
    EXPECT_FALSE(overwritten.empty());
  } else if (GetParam().afterwards == Afterwards::kNothing) {
    EXPECT_TRUE(overwritten.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Images, UndeleteFixture, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<UndeleteImage>& info) { return CaseNameOf(info.param.name); });

// The images of the whole tree: inodes in several groups, and the maps
// the variant makes deep.
TEST(UndeleteFixtureShape, TheTreeSpansGroupsAndHasDeepMaps) {
  for (const UndeleteImage& image : kImages) {
    const std::string name = image.name;
    if (image.lost != 135 || !HaveFixture(name)) continue;
    SCOPED_TRACE(name);
    const auto files = LoadBlocks(name);
    const std::uint64_t perGroup = SuperblockNumber(FixturePath(name), "Inodes per group");
    ASSERT_GT(perGroup, 0u);
    std::set<std::uint64_t> groups;
    for (const auto& [path, file] : files) groups.insert((file.inode - 1) / perGroup);
    EXPECT_GE(groups.size(), 2u);
    ASSERT_TRUE(files.contains("proj/data/big.bin"));
    std::uint64_t bigBlocks = 0;
    for (const auto& run : files.at("proj/data/big.bin").runs) bigBlocks += run.second;
    if (name.find("ext4") != std::string::npos) {
      // More extents than the four the inode holds: a tree of depth 1.
      EXPECT_GT(files.at("proj/data/sparse.bin").runs.size(), 4u);
      if (image.madeByKernel) {
        EXPECT_GT(files.at("proj/data/frag-a.bin").runs.size(), 4u);
      }
    } else if (SuperblockNumber(FixturePath(name), "Block size") == 1024) {
      // Past 12 direct blocks and the 256 of the single indirect block.
      EXPECT_GT(bigBlocks, 12u + 256u);
    }
  }
}

// This kernel zeroes a removed entry, so /proj is named only by the
// journal's older copies of the root folder; debugfs leaves the name in the
// folder's slack.
TEST(UndeleteFixtureShape, TheLostFolderIsNamedWhereItsVariantKeepsNames) {
  for (const UndeleteImage& image : kImages) {
    const std::string name = image.name;
    if (image.lost != 135 || !HaveFixture(name)) continue;
    SCOPED_TRACE(name);
    const std::string path = FixturePath(name);
    EXPECT_EQ(Debugfs(path, "ls -p /").find("/proj/"), std::string::npos);
    const std::string deleted = Debugfs(path, "ls -d /");
    if (!image.madeByKernel) {
      EXPECT_TRUE(std::regex_search(deleted, std::regex("<[0-9]+> +\\([0-9]+\\) proj"))) << deleted;
      continue;
    }
    // Without a journal nothing names it; where new files were written
    // after the loss the log may have wrapped past its first transaction.
    if (SuperblockNumber(path, "Journal inode") == 0 || image.afterwards != Afterwards::kNothing) continue;
    const std::string blocks = Debugfs(path, "blocks /");
    const std::string rootBlock = blocks.substr(0, blocks.find(' '));
    const std::string logged = Debugfs(path, "logdump -O -b " + rootBlock);
    TempDir dir;
    const std::string journal = (dir / "journal.bin").string();
    Debugfs(path, "dump <8> " + journal);
    const std::uint64_t blockSize = SuperblockNumber(path, "Block size");
    std::ifstream in(journal, std::ios::binary);
    int copies = 0, naming = 0;
    const std::regex copy("FS block " + rootBlock + " logged at sequence [0-9]+, journal block ([0-9]+)");
    for (auto it = std::sregex_iterator(logged.begin(), logged.end(), copy); it != std::sregex_iterator(); ++it) {
      std::string bytes(blockSize, '\0');
      in.seekg(static_cast<std::streamoff>(std::stoull((*it)[1]) * blockSize));
      ASSERT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
      ++copies;
      if (bytes.find("proj") != std::string::npos) ++naming;
    }
    EXPECT_GT(naming, 0) << logged;
    // The last copy is the one the removal wrote.
    EXPECT_LT(naming, copies);
  }
}

TEST(UndeleteFixtureShape, NewSmallFilesTookLostInodeNumbers) {
  const std::string name = "undel-small-ext4.img";
  if (!HaveFixture(name)) GTEST_SKIP() << name << " is made only where root can attach and mount a loop device";
  std::string numbers;
  for (const auto& [path, file] : LoadBlocks(name)) numbers += " " + std::to_string(file.inode);
  const std::string names = Debugfs(FixturePath(name), "ncheck" + numbers);
  std::size_t taken = 0;
  for (auto at = names.find("/new/"); at != std::string::npos; at = names.find("/new/", at + 1)) ++taken;
  EXPECT_GT(taken, 50u) << names;
}

// The journal keeps the appended file's inode at every size it had, and
// the deleted draft's inode under both generations: the draft's and the
// new file's that took its number.
TEST(UndeleteFixtureShape, TheJournalHoldsEveryVersion) {
  for (const char* name : {"undel-versions-ext4.img", "undel-versions-ext3.img"}) {
    SCOPED_TRACE(name);
    if (!HaveFixture(name)) GTEST_SKIP() << name << " is made only where root can attach and mount a loop device";
    const std::string path = FixturePath(name);
    TempDir dir;
    std::set<std::uint64_t> sizes;
    for (const auto& [size, generation] : JournalCopiesOfInode(path, "/keep/journal.log", dir)) sizes.insert(size);
    for (const ManifestEntry& entry : LoadManifest(name)) {
      if (entry.path == "keep/journal.log") {
        EXPECT_TRUE(sizes.contains(entry.size)) << entry.state;
      }
    }
    const auto blocks = LoadBlocks(name);
    ASSERT_TRUE(blocks.contains("drafts/old-draft.txt"));
    const std::uint32_t draft = blocks.at("drafts/old-draft.txt").inode;
    EXPECT_NE(Debugfs(path, "stat /drafts/new-draft.txt").find("Inode: " + std::to_string(draft) + " "), std::string::npos);
    std::set<std::uint32_t> generations;
    for (const auto& [size, generation] : JournalCopiesOfInode(path, "<" + std::to_string(draft) + ">", dir)) {
      if (size != 0) generations.insert(generation);
    }
    EXPECT_GE(generations.size(), 2u);
  }
}

// The checking helper over what debugfs rdump writes of the image made
// without a mount: the live files exact, the file written after the loss
// unexpected, and each kind of difference counted where it is made.
TEST(UndeleteCheck, CountsExactWrongMissingAndUnexpectedFiles) {
  namespace fs = std::filesystem;
  const std::string name = "undel-dbg-ext4.img";
  ASSERT_TRUE(HaveFixture(name));
  const std::vector<ManifestEntry> manifest = LoadManifest(name);
  TempDir out;
  ASSERT_EQ(RunCommand("debugfs -R 'rdump / " + out.path().string() + "' '" + FixturePath(name) + "' >/dev/null 2>&1"), 0);
  TreeCheck check = CheckRecovered(out.path().string(), manifest, "live");
  EXPECT_EQ(check.exact, 3) << DescribeCheck(check);
  EXPECT_EQ(check.wrongBytes + check.missing, 0);
  EXPECT_EQ(check.unexpectedPaths, std::vector<std::string>{"after.bin"});

  { std::ofstream(out / "keep/notes.txt", std::ios::app) << "changed"; }
  fs::remove(out / "top.txt");
  fs::create_directories(out / "lost+found");
  fs::create_directories(out / "damaged/proj");
  { std::ofstream(out / "lost+found/#12") << "kept apart"; }
  { std::ofstream(out / "damaged/proj/README.md") << "a damaged copy"; }
  fs::create_directories(out / "proj/docs");
  fs::create_symlink("docs/chapter01.txt", out / "proj/latest");
  { std::ofstream(out / "proj/docs/stray.txt") << "not in the tree"; }
  check = CheckRecovered(out.path().string(), manifest, "live");
  EXPECT_EQ(check.exact, 1);
  EXPECT_EQ(check.wrong, std::vector<std::string>{"keep/notes.txt"});
  EXPECT_EQ(check.wrongBytes, 1);
  EXPECT_EQ(check.missing, 1);
  EXPECT_EQ(check.unexpected, 2) << DescribeCheck(check);
  check = CheckRecovered(out.path().string(), manifest);
  // A link is compared by its target text.
  EXPECT_EQ(check.exact, 1) << DescribeCheck(check);
  EXPECT_EQ(check.missing, 134);
}

}  // namespace
}  // namespace ferrox::testing
