// Reads arbitrary bytes as a partition-table backup file against a few disk
// sizes: whatever is accepted must name only whole sectors inside the disk,
// one per record.
#include <cstddef>
#include <cstdint>

#include "tools/ptable_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  for (const std::uint64_t diskBytes : {std::uint64_t{0}, std::uint64_t{512}, std::uint64_t{1} << 20,
                                        std::uint64_t{3} << 40, UINT64_MAX}) {
    const auto backup = ParseTableBackup({data, size}, diskBytes);
    if (!backup) continue;
    if (backup->offsets.size() != backup->records.size() || backup->records.empty() ||
        backup->records.size() * kTableRecordBytes > size) {
      __builtin_trap();
    }
    for (const std::uint64_t offset : backup->offsets) {
      if (offset % kTableRecordBytes != 0 || offset > diskBytes - kTableRecordBytes) __builtin_trap();
    }
    if (backup->path.empty()) __builtin_trap();
  }
  return 0;
}
