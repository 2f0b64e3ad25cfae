#pragma once

#include <cstdint>
#include <string_view>

#include "cli/cli_context.h"
#include "extfs/export_writer.h"

namespace ferrox::cli {

// Prints what an export writes: one record per file (JSON
// {"written":"relative/path","size":N}, text "path<TAB>size"), failures to
// stderr, and the closing totals.
class ExportReport final : public ExportListener {
 public:
  explicit ExportReport(CliContext& context) : context_(context) {}

  void FileWritten(std::string_view relativePath, std::uint64_t size) override;
  void WriteFailed(std::string_view relativePath, std::string_view reason) override;
  // The record of a file written, marked incomplete ("incomplete":true, or
  // a third text column "incomplete"), and the reason on stderr.
  void WrittenIncomplete(std::string_view relativePath, std::uint64_t size, std::string_view reason) override;
  void FolderIncomplete(std::string_view relativePath, std::string_view reason) override;
  // A file left holding its first `written` of `size` bytes:
  // {"cut":"relative/path","written_bytes":N,"size":M} (text
  // "path<TAB>N of M bytes<TAB>cut"), and why on stderr.
  void WriteCut(std::string_view relativePath, std::uint64_t written, std::uint64_t size,
                std::string_view reason) override;

  // A scan find not written because `reused` of its `total` data blocks
  // hold other data now, or its map is short of its blocks (`mapShort`):
  // {"not_written":"/path","blocks_reused":N,"blocks_total":M} (with
  // "map_incomplete":true), and why on stderr.
  void SkippedReused(std::string_view path, std::uint64_t reused, std::uint64_t total, bool mapShort = false);

  // {"files":N,"bytes":N,"failed":N} ("stopped":true after Ctrl-C;
  // "skipped_reused":N for finds not written because their blocks hold
  // other data; "cut":N for files left part way; "output_full":"reason"
  // when the output filled up, `outputFullError` its errno), or the same as
  // a text line; a full output is said once on stderr. Sets the exit status
  // to 130 when `stopped`, else to 1 unless everything was written
  // (`complete`).
  void Finish(const ExportTotals& totals, bool complete, bool stopped = false, std::uint64_t skippedReused = 0,
              int outputFullError = 0);

 private:
  void SayIncomplete(std::string_view relativePath, std::string_view reason);

  CliContext& context_;
};

}  // namespace ferrox::cli
