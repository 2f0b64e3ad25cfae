#include "storage/system_drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_env.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A fake /sys/block laid out as the kernel does: each entry a link to its
// directory under devices, hardware disks with a device link.
class FakeSysfs {
 public:
  explicit FakeSysfs(const testing::TempDir& dir) : root_(dir / "sys") {
    fs::create_directories(root_ / "block");
    fs::create_directories(root_ / "devices" / "hw");
    roots.sysfs = root_.string();
    roots.dev = "/dev-under-test";
  }

  // NAME of `sectors` 512-byte sectors; `extra` files (relative path, text)
  // say what kind it is.
  void Add(const std::string& name, std::uint64_t sectors, bool deviceLink,
           const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    const fs::path dir = root_ / "devices" / "virtual" / name;
    Write(dir / "size", std::to_string(sectors) + "\n");
    Write(dir / "removable", "0\n");
    for (const auto& [file, text] : extra) Write(dir / file, text + "\n");
    if (deviceLink) {
      const fs::path hardware = root_ / "devices" / "hw" / name;
      Write(hardware / "model", "Model " + name + "\n");
      fs::create_directory_symlink(hardware, dir / "device");
    }
    fs::create_directory_symlink(dir, root_ / "block" / name);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    int expectedNumber = 0;
    for (const auto& drive : ListDriveCandidates(roots)) {
      EXPECT_EQ(drive.number, expectedNumber++) << drive.kernelName;
      EXPECT_EQ(drive.path, roots.dev + "/" + drive.kernelName);
      names.push_back(drive.kernelName);
    }
    return names;
  }

  SystemRoots roots;

 private:
  fs::path root_;
};

using Names = std::vector<std::string>;

// Which devices count, and in which order: hardware disks by name, then
// the other kinds by name.
TEST(ListDriveCandidates, KindsThatCount) {
  testing::TempDir dir;
  FakeSysfs sys(dir);
  struct Case {
    const char* name;
    std::uint64_t sectors;
    bool deviceLink;
    std::vector<std::pair<std::string, std::string>> extra;
    bool counts;
  };
  const Case cases[] = {
      {"sda", 2048, true, {}, true},
      {"nvme0n1", 2048, true, {}, true},
      {"vda", 2048, true, {}, true},
      {"xvda", 2048, true, {}, true},
      {"mmcblk0", 2048, true, {}, true},
      {"hda", 2048, true, {}, true},
      {"sdb", 0, true, {}, false},                       // card reader without a card
      {"sr0", 2048, true, {}, false},                    // optical drive
      {"nbd0", 2048, false, {}, false},                  // network block device, even when connected
      {"ram0", 2048, false, {}, false},
      {"zram0", 2048, false, {}, false},
      {"loop0", 2048, false, {{"loop/backing_file", "/srv/disk.img"}}, true},
      {"loop1", 0, false, {}, false},                    // not attached
      {"loop2", 2048, false, {{"loop/backing_file", ""}}, false},
      {"dm-0", 2048, false, {{"dm/uuid", "LVM-abcdefDEFGHI"}}, false},  // a logical volume
      {"dm-1", 2048, false, {{"dm/uuid", "CRYPT-LUKS2-0123-cryptroot"}}, true},
      {"dm-2", 0, false, {{"dm/uuid", "CRYPT-PLAIN-x"}}, false},
      {"md0", 2048, false, {{"md/level", "raid1"}}, true},
      {"pmemish0", 2048, false, {}, false},              // no device link, no kind of its own
  };
  for (const auto& c : cases) sys.Add(c.name, c.sectors, c.deviceLink, c.extra);
  EXPECT_EQ(sys.Names(), (Names{"hda", "mmcblk0", "nvme0n1", "sda", "vda", "xvda", "dm-1", "loop0", "md0"}));
}

// Sixteen network block devices once took all the numbers and the disk
// vanished.
TEST(ListDriveCandidates, NetworkBlockDevicesDoNotHideADisk) {
  testing::TempDir dir;
  FakeSysfs sys(dir);
  for (int i = 0; i < 16; ++i) sys.Add("nbd" + std::to_string(i), 2048, false);
  sys.Add("sda", 2048, true);
  EXPECT_EQ(sys.Names(), (Names{"sda"}));
}

// The cut at sixteen comes after the filter and after the hardware disks
// have taken the first numbers.
TEST(ListDriveCandidates, CutAtSixteenAfterHardwareFirst) {
  testing::TempDir dir;
  FakeSysfs sys(dir);
  for (int i = 0; i < 10; ++i) sys.Add("loop" + std::to_string(i), 2048, false, {{"loop/backing_file", "/x.img"}});
  for (int i = 0; i < 10; ++i) sys.Add("zram" + std::to_string(i), 2048, false);
  for (char c = 'a'; c < 'a' + 10; ++c) sys.Add(std::string("sd") + c, 2048, true);
  Names expected;
  for (char c = 'a'; c < 'a' + 10; ++c) expected.push_back(std::string("sd") + c);
  for (int i = 0; i < 6; ++i) expected.push_back("loop" + std::to_string(i));
  EXPECT_EQ(sys.Names(), expected);
}

TEST(ListDriveCandidates, StringsStayRaw) {
  testing::TempDir dir;
  FakeSysfs sys(dir);
  sys.Add("sda", 2048, true);
  const auto drives = ListDriveCandidates(sys.roots);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].model, "Model sda");
}

}  // namespace
}  // namespace ferrox
