#include "volumes/fs_probes.h"

// Placeholders until the probes land: nothing is recognised.
namespace ferrox {

bool IsValidSuperblock(std::span<const std::uint8_t>) { return false; }
std::string ExtVariantName(std::span<const std::uint8_t>) { return ""; }
std::string ProbeExtByPath(const std::string&, std::uint64_t) { return ""; }
bool IsFat16BootRecord(std::span<const std::uint8_t>) { return false; }
bool IsFat32BootRecord(std::span<const std::uint8_t>) { return false; }
bool IsNtfsBootRecord(std::span<const std::uint8_t>) { return false; }
bool IsExfatBootRecord(std::span<const std::uint8_t>) { return false; }
int HfsKindAt(std::span<const std::uint8_t>) { return 0; }
HfsVolumeName ReadHfsVolumeName(Device&, std::uint64_t) { return {}; }
std::string ReadVolumeLabel(Device&, std::uint64_t, std::uint8_t) { return ""; }

}  // namespace ferrox
