// Feeds arbitrary bytes to the journal decoders: the input's first 1,024
// bytes as a journal superblock (its features choose the tag layout), the
// rest as descriptor, revoke and commit blocks of that journal, the n-th
// tag's logged block being the n-th 1,024 bytes after the descriptor's; then
// the whole input as a journal of 1,024-byte blocks for the log walk, whose
// s_first, s_maxlen and sequences come from the input. Each tag's block is
// unescaped in a buffer of one block, so a long input with many tags costs
// no copy of itself per tag.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "scans/jbd2_format.h"
#include "scans/journal_log.h"

namespace {

constexpr std::size_t kLoggedBlockBytes = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  const std::span<const std::uint8_t> input(data, size);
  JournalSuperblock sb;
  const std::size_t head = size < 1024 ? size : 1024;
  if (!DecodeJournalSuperblock(input.first(head), sb)) {
    sb = JournalSuperblock{};
    sb.blockType = static_cast<std::uint32_t>(JournalBlockType::kSuperblockV2);
    sb.featureIncompat = size > 0 ? data[0] : 0;
  }
  (void)JournalSuperblockChecksumHolds(input.first(head), sb);
  (void)sb.LogEnd();
  const std::span<const std::uint8_t> block = input.subspan(head);
  (void)DecodeJournalHeader(block);
  const auto tags = DecodeDescriptorTags(block, sb);
  std::size_t previous = 0;
  std::array<std::uint8_t, kLoggedBlockBytes> unescaped;
  for (std::size_t n = 0; n < tags.size(); ++n) {
    const JournalTag& tag = tags[n];
    if (tag.offset + sb.TagBytes() > block.size() || (previous != 0 && tag.offset <= previous)) __builtin_trap();
    previous = tag.offset;
    const std::size_t at = std::min(block.size(), (n + 1) * kLoggedBlockBytes);
    const std::span<const std::uint8_t> logged = block.subspan(at, std::min(kLoggedBlockBytes, block.size() - at));
    const std::span<std::uint8_t> copy(unescaped.data(), logged.size());
    std::copy(logged.begin(), logged.end(), copy.begin());
    UnescapeCopy(tag, copy);
    (void)TagChecksumHolds(tag, logged, 1, sb);
  }
  (void)BlockTailChecksumHolds(block, sb);
  const auto revoked = DecodeRevokeBlock(block, sb);
  if (revoked.size() > block.size() / 4) __builtin_trap();
  (void)DecodeCommitBlock(block);
  (void)CommitChecksumHolds(block, sb);

  // The log walk over the input as a journal of 1,024-byte blocks.
  JournalSuperblock log = sb;
  log.blockSize = 1024;
  const std::uint32_t blocks = static_cast<std::uint32_t>(size / 1024);
  JournalLogTotals totals;
  const auto copies = JournalCopies(
      log, blocks,
      [&](std::uint32_t position, std::span<std::uint8_t> out) {
        if (position >= blocks) return false;
        std::copy(data + static_cast<std::size_t>(position) * 1024, data + static_cast<std::size_t>(position + 1) * 1024,
                  out.begin());
        return true;
      },
      &totals);
  for (const auto& copy : copies) {
    if (copy.position >= blocks || copy.position < log.first) __builtin_trap();
  }
  if (copies.size() > blocks) __builtin_trap();
  return 0;
}
