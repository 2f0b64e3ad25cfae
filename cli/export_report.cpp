/*
 * Reports the progress and result of an export in two streams: records go through
 * context_.PrintLine as JSON or tab-separated text, and reasons for trouble go to stderr in both
 * modes. The listener methods print at once and keep no counts, so Finish depends on the totals
 * its caller passes in. It is called last, prints the closing record and is the one method here
 * that sets the exit status. JSON receives paths as given, while text rows and messages pass them
 * through PathText so that one record stays on one line.
 */
#include "cli/export_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/json_writer.h"
#include "cli/name_text.h"

namespace ferrox::cli {

namespace {

// A path as the text rows and messages show it: each name as `ls` shows
// it (a newline or tab in a name would split a row), its slashes kept.
std::string PathText(std::string_view path) { return TargetText(path); }

}  // namespace

void ExportReport::FileWritten(std::string_view relativePath, std::uint64_t size) {
  if (context_.options.json) {
    context_.PrintLine(JsonObject().Add("written", relativePath).Add("size", size).str());
  } else {
    context_.PrintLine(PathText(relativePath) + "\t" + std::to_string(size));
  }
}

// Text mode prints no row for a failure, and JSON gets one only for the no-data reason. Other
// failures show on stderr and in the failed count that Finish prints.
void ExportReport::WriteFailed(std::string_view relativePath, std::string_view reason) {
  // A deleted file whose map is gone: machine readers learn why nothing
  // was written.
  if (context_.options.json && reason == kNoDataLeftReason) {
    context_.PrintLine(JsonObject().Add("not_written", relativePath).AddTrue("no_data").str());
  }
  // The reason is a string_view, which need not end in a null character, so its length is passed
  // to the format. The other messages here do the same.
  std::fprintf(stderr, "ferrox: %s not written: %.*s\n", PathText(relativePath).c_str(),
               static_cast<int>(reason.size()), reason.data());
}

void ExportReport::WrittenIncomplete(std::string_view relativePath, std::uint64_t size, std::string_view reason) {
  if (context_.options.json) {
    context_.PrintLine(JsonObject().Add("written", relativePath).Add("size", size).AddTrue("incomplete").str());
  } else {
    context_.PrintLine(PathText(relativePath) + "\t" + std::to_string(size) + "\tincomplete");
  }
  SayIncomplete(relativePath, reason);
}

// A file of 10000 bytes cut after 4096 gives the text row "path<TAB>4096 of 10000 bytes<TAB>cut".
// Both numbers also go into the message, with the reason.
void ExportReport::WriteCut(std::string_view relativePath, std::uint64_t written, std::uint64_t size,
                            std::string_view reason) {
  if (context_.options.json) {
    context_.PrintLine(JsonObject().Add("cut", relativePath).Add("written_bytes", written).Add("size", size).str());
  } else {
    context_.PrintLine(PathText(relativePath) + "\t" + std::to_string(written) + " of " +
                       std::to_string(size) + " bytes\tcut");
  }
  std::fprintf(stderr, "ferrox: %s cut after %llu of its %llu bytes: %.*s\n", PathText(relativePath).c_str(),
               static_cast<unsigned long long>(written), static_cast<unsigned long long>(size),
               static_cast<int>(reason.size()), reason.data());
}

void ExportReport::FolderIncomplete(std::string_view relativePath, std::string_view reason) {
  SayIncomplete(relativePath, reason);
}

void ExportReport::SayIncomplete(std::string_view relativePath, std::string_view reason) {
  std::fprintf(stderr, "ferrox: %s incomplete: %.*s\n", PathText(relativePath).c_str(),
               static_cast<int>(reason.size()), reason.data());
}

// JSON can carry both causes in one row. The message gives only one, and reused blocks come first:
// with 3 of 10 blocks reused and a short map, stderr mentions just the 3 of 10.
void ExportReport::SkippedReused(std::string_view path, std::uint64_t reused, std::uint64_t total, bool mapShort) {
  if (context_.options.json) {
    JsonObject row;
    row.Add("not_written", path).Add("blocks_reused", reused).Add("blocks_total", total);
    if (mapShort) row.AddTrue("map_incomplete");
    context_.PrintLine(row.str());
  }
  if (reused != 0) {
    std::fprintf(stderr, "ferrox: %s not written: %llu of its %llu blocks hold other data now\n",
                 PathText(path).c_str(), static_cast<unsigned long long>(reused),
                 static_cast<unsigned long long>(total));
  } else {
    std::fprintf(stderr, "ferrox: %s not written: its map names fewer blocks than its inode held\n",
                 PathText(path).c_str());
  }
}

void ExportReport::Finish(const ExportTotals& totals, bool complete, bool stopped, std::uint64_t skippedReused,
                          int outputFullError) {
  // Copied into a string because strerror may reuse its buffer on a later call, and the text is
  // needed twice.
  const std::string fullReason = outputFullError != 0 ? std::strerror(outputFullError) : "";
  if (outputFullError != 0) {
    std::fprintf(stderr, "ferrox: the output is full (%s); the export stopped and created nothing more\n",
                 fullReason.c_str());
  }
  if (context_.options.json) {
    JsonObject row;
    row.Add("files", totals.files).Add("bytes", totals.bytes).Add("failed", totals.failed);
    // The optional keys appear only when they have something to say, so a plain run yields just
    // files, bytes and failed. The text line below follows the same conditions.
    if (skippedReused != 0) row.Add("skipped_reused", skippedReused);
    if (totals.cut != 0) row.Add("cut", totals.cut);
    if (outputFullError != 0) row.Add("output_full", fullReason);
    if (stopped) row.AddTrue("stopped");
    context_.PrintLine(row.str());
  } else {
    context_.PrintLine("files " + std::to_string(totals.files) + ", bytes " + std::to_string(totals.bytes) +
                       ", failed " + std::to_string(totals.failed) +
                       (skippedReused != 0 ? ", skipped (blocks reused) " + std::to_string(skippedReused) : "") +
                       (totals.cut != 0 ? ", cut " + std::to_string(totals.cut) : "") +
                       (outputFullError != 0 ? ", output full" : "") + (stopped ? ", stopped" : ""));
  }
  // A stop outranks a failure. Skipped, cut and output-full values do not change the status by
  // themselves; they count only if the caller passes `complete` as false. On success the status
  // already in the context stays.
  if (stopped) {
    context_.exitStatus = kExitStopped;
  } else if (!complete || totals.failed != 0) {
    context_.exitStatus = kExitFailed;
  }
}

}  // namespace ferrox::cli
