#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tools/image_copy.h"

namespace ferrox::testing {

// Bytes that differ from sector to sector, so a sector copied to the wrong
// place shows.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

// What the source looks like once imaged: listed sectors filled with 0x20.
inline std::vector<std::uint8_t> WithFilledSectors(std::vector<std::uint8_t> bytes, const std::set<std::uint64_t>& bad) {
  for (const std::uint64_t sector : bad) {
    for (std::uint64_t i = sector * 512; i < (sector + 1) * 512 && i < bytes.size(); ++i) bytes[i] = kImageFillByte;
  }
  return bytes;
}

// Records the bad-sector batches and how many arrived.
class RecordingListener final : public ImageListener {
 public:
  void BadSectors(const std::vector<std::uint64_t>& sectors) override {
    ++batches;
    listed.insert(listed.end(), sectors.begin(), sectors.end());
  }
  std::vector<std::uint64_t> listed;
  int batches = 0;
};

inline bool HaveDdrescuelog() { return RunCommand("command -v ddrescuelog >/dev/null") == 0; }

// The sectors ddrescuelog lists as bad in a map file.
inline std::vector<std::uint64_t> DdrescuelogBadSectors(const std::string& mapPath) {
  std::string out;
  RunCommand("ddrescuelog -l- -b512 '" + mapPath + "'", &out);
  std::vector<std::uint64_t> sectors;
  std::istringstream lines(out);
  std::uint64_t sector;
  while (lines >> sector) sectors.push_back(sector);
  return sectors;
}

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ferrox::testing
