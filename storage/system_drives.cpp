#include "storage/system_drives.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace ferrox {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMaxDrives = 16;

std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Size in 512-byte sectors as sysfs gives it; 0 when missing or not a number.
std::uint64_t SysfsSectors(const fs::path& deviceDir) {
  const std::string text = ReadAttribute(deviceDir / "size");
  std::uint64_t sectors = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), sectors);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return sectors;
}

enum class DriveKind { kNone, kHardware, kOther };

// Which block devices count as drives. Hardware disks (sd, nvme, vd, xvd,
// mmcblk, hd...) are the ones with a device link; RAM disks, optical drives
// and network block devices are never disks to recover from, and the
// logical volumes of device-mapper are reached through their physical
// volumes instead. Other mappings (an opened LUKS volume holds a file
// system), md arrays and loop devices over an image count too.
DriveKind KindOf(const fs::path& blockDir, const std::string& name) {
  static constexpr std::string_view kNeverDrives[] = {"ram", "zram", "sr", "nbd"};
  for (const auto prefix : kNeverDrives) {
    if (StartsWith(name, prefix)) return DriveKind::kNone;
  }
  const fs::path dir = blockDir / name;
  if (SysfsSectors(dir) == 0) return DriveKind::kNone;
  if (StartsWith(name, "loop")) {
    return ReadAttribute(dir / "loop" / "backing_file").empty() ? DriveKind::kNone : DriveKind::kOther;
  }
  if (StartsWith(name, "dm-")) {
    return StartsWith(ReadAttribute(dir / "dm" / "uuid"), "LVM-") ? DriveKind::kNone : DriveKind::kOther;
  }
  if (StartsWith(name, "md")) return DriveKind::kOther;
  std::error_code error;
  return fs::exists(dir / "device", error) ? DriveKind::kHardware : DriveKind::kNone;
}

// mountinfo escapes blanks and backslashes in paths as \ooo.
std::string UnescapeMountPath(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::vector<DriveCandidate> ListDriveCandidates(const SystemRoots& roots) {
  const fs::path blockDir = fs::path(roots.sysfs) / "block";
  std::vector<std::string> hardware;
  std::vector<std::string> others;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(blockDir, error)) {
    const std::string name = entry.path().filename().string();
    switch (KindOf(blockDir, name)) {
      case DriveKind::kHardware: hardware.push_back(name); break;
      case DriveKind::kOther: others.push_back(name); break;
      case DriveKind::kNone: break;
    }
  }
  // Filtered first and cut last, so that devices which are no drives cannot
  // push a disk out of the numbers; hardware disks keep the low numbers.
  std::sort(hardware.begin(), hardware.end());
  std::sort(others.begin(), others.end());
  std::vector<std::string> names = std::move(hardware);
  names.insert(names.end(), others.begin(), others.end());
  if (names.size() > kMaxDrives) names.resize(kMaxDrives);

  std::vector<DriveCandidate> drives;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path device = blockDir / names[i] / "device";
    DriveCandidate drive;
    drive.number = static_cast<int>(i);
    drive.kernelName = names[i];
    drive.path = (fs::path(roots.dev) / names[i]).string();
    drive.vendor = ReadAttribute(device / "vendor");
    drive.model = ReadAttribute(device / "model");
    drive.revision = ReadAttribute(device / "rev");
    if (drive.revision.empty()) drive.revision = ReadAttribute(device / "firmware_rev");
    // NVMe and virtio report a PCI vendor number ("0x1af4") that is no name.
    if (StartsWith(drive.vendor, "0x")) drive.vendor.clear();
    drive.removable = ReadAttribute(blockDir / names[i] / "removable") == "1";
    drives.push_back(std::move(drive));
  }
  return drives;
}

std::vector<MountedVolume> ListMountedVolumes(const SystemRoots& roots, const std::vector<DriveCandidate>& drives) {
  std::vector<MountedVolume> volumes;
  std::ifstream in(roots.mountinfo);
  std::string line;
  std::set<std::string> seenDevices;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string mountId, parentId, majorMinor, root, mountPoint;
    if (!(fields >> mountId >> parentId >> majorMinor >> root >> mountPoint)) continue;
    if (!seenDevices.insert(majorMinor).second) continue;

    // sysfs/dev/block/MAJ:MIN links to .../block/<disk>[/<partition>].
    std::error_code error;
    const fs::path link = fs::path(roots.sysfs) / "dev" / "block" / majorMinor;
    const fs::path target = fs::canonical(link, error);
    if (error) continue;
    const bool isPartition = fs::exists(target / "partition", error);
    const std::string diskName = isPartition ? target.parent_path().filename().string() : target.filename().string();

    const auto drive = std::find_if(drives.begin(), drives.end(),
                                    [&](const DriveCandidate& d) { return d.kernelName == diskName; });
    if (drive == drives.end()) continue;

    MountedVolume volume;
    volume.mountPoint = UnescapeMountPath(mountPoint);
    volume.diskNumber = drive->number;
    if (isPartition) {
      const std::string start = ReadAttribute(target / "start");
      std::uint64_t startSector = 0;
      const auto [end, parseError] = std::from_chars(start.data(), start.data() + start.size(), startSector);
      if (parseError != std::errc() || end != start.data() + start.size()) continue;
      volume.startByte = startSector * 512;
    }
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

}  // namespace ferrox
