#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "scans/lost_file_findings.h"
#include "storage/progress_sink.h"
#include "tests/extfs/ext_test_support.h"

// Helpers of the lost-file scan tests: what the peer tools say about the
// scan fixtures, and the manifest of the tree the images were made from.
namespace ferrox::testing {

// path -> sha256 of the tree scans-*.img were made from.
inline std::map<std::string, std::string> ScanManifest() {
  std::map<std::string, std::string> sums;
  std::ifstream in(FixturePath("scans.sha256"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path, size, sum;
    std::getline(fields, path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, sum, '\t');
    sums[path] = sum;
  }
  return sums;
}

inline std::string Sha256Of(const std::string& path) {
  std::string out;
  RunCommand("sha256sum < '" + path + "'", &out);
  return out.substr(0, out.find(' '));
}

inline std::string PeerOutput(const std::string& command) {
  std::string out;
  RunCommand(command, &out);
  return out;
}

// Inodes of regular files that `debugfs lsdel` lists.
inline std::set<std::uint32_t> LsdelFiles(const std::string& image) {
  std::set<std::uint32_t> inodes;
  std::istringstream lines(PeerOutput("debugfs -R lsdel '" + image + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::uint32_t inode = 0, owner = 0;
    std::string mode;
    if (fields >> inode >> owner >> mode && mode.rfind("100", 0) == 0) inodes.insert(inode);
  }
  return inodes;
}

// inode -> "/path" of every deleted entry `fls -r -d -p` lists (entries
// whose inode is in use again are marked "(realloc)" and left out).
inline std::map<std::uint32_t, std::string> FlsDeletedPaths(const std::string& image) {
  std::map<std::uint32_t, std::string> paths;
  std::istringstream lines(PeerOutput("fls -r -d -p '" + image + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    const auto star = line.find("* ");
    const auto tab = line.find('\t');
    if (star == std::string::npos || tab == std::string::npos) continue;
    const std::string number = line.substr(star + 2, line.find(':', star) - star - 2);
    if (number.find("realloc") != std::string::npos) continue;
    paths[static_cast<std::uint32_t>(std::stoul(number))] = "/" + line.substr(tab + 1);
  }
  return paths;
}

// What `e2fsck -fn` names as unreachable: "Unconnected directory inode N"
// and "Unattached inode N".
inline std::set<std::uint32_t> E2fsckUnreachable(const std::string& image) {
  std::set<std::uint32_t> inodes;
  std::istringstream lines(PeerOutput("e2fsck -fn '" + image + "' 2>&1"));
  std::string line;
  while (std::getline(lines, line)) {
    for (const std::string prefix : {"Unconnected directory inode ", "Unattached inode "}) {
      const auto at = line.find(prefix);
      if (at != std::string::npos) inodes.insert(static_cast<std::uint32_t>(std::stoul(line.substr(at + prefix.size()))));
    }
  }
  return inodes;
}

// Records the progress messages; asks to stop once `stopAfter` steps or
// positions have come (0: never).
class RecordingProgress final : public ProgressWindow {
 public:
  explicit RecordingProgress(ProgressSink& sink, std::uint64_t stopAfter = 0) : sink_(sink), stopAfter_(stopAfter) {}
  void Begin(std::uint64_t range, std::uint64_t step) override {
    begins.emplace_back(range, step);
    stepsPerBegin.push_back(0);
  }
  void Step() override {
    if (!stepsPerBegin.empty()) ++stepsPerBegin.back();
    Count();
  }
  // True when no range was overrun by its steps or positions.
  bool StayedInRange() const {
    for (std::size_t i = 0; i < begins.size(); ++i)
      if (stepsPerBegin[i] > begins[i].first) return false;
    for (const std::uint64_t position : positions)
      if (begins.empty() || position > begins.front().first) return false;
    return true;
  }
  void SetPosition(std::uint64_t position) override {
    positions.push_back(position);
    Count();
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> begins;
  std::vector<std::uint64_t> positions;
  std::vector<std::uint64_t> stepsPerBegin;
  std::uint64_t events = 0;

 private:
  void Count() {
    if (++events == stopAfter_) sink_.RequestStop();
  }
  ProgressSink& sink_;
  std::uint64_t stopAfter_;
};

// The names and inode numbers of a node's children, in order.
inline std::vector<std::pair<std::string, std::uint32_t>> ChildNames(const ExtVolume& volume, std::uint32_t slot) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const std::uint32_t child : volume.tree().inodes.Children(slot)) {
    const FileNode& node = volume.tree().inodes.At(child);
    out.emplace_back(std::string(volume.tree().inodes.Name(node)), node.inodeNumber);
  }
  return out;
}

// A scan test over the fixture image its parameter names, opened as the
// variant its name says (ext4 or ext2).
class ScanFixtureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveFixture(GetParam())) GTEST_SKIP() << GetParam() << " could not be built here";
    image_ = FixturePath(GetParam());
    volume_ = OpenFixtureVolume(GetParam(), 0, std::string(GetParam()).find("ext4") != std::string::npos ? "EXT4" : "EXT2");
    ASSERT_NE(volume_, nullptr);
  }

  std::string image_;
  std::unique_ptr<ExtVolume> volume_;
  LostFileFindings findings_;
};

}  // namespace ferrox::testing
