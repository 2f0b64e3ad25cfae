/*
 * Lends a volume a progress sink for one scan, with interrupts tied to that sink while the scan
 * runs.
 */
#include "cli/volume_scan_run.h"

#include "cli/interrupt.h"
#include "cli/progress_bar.h"

namespace ferrox::cli {

bool RunVolumeScan(const CliContext& context, ExtVolume& volume, const std::function<bool()>& scan,
                   bool* stopped) {
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  ProgressSink* before = volume.progressSink();
  volume.SetProgress(&sink);
  bool ran = false;
  {
    StopOnInterrupt stopOnInterrupt(sink);
    ran = scan();
  }
  // The sink is a local, so the volume must drop its pointer before this returns.
  volume.SetProgress(before);
  EndProgressLine();
  if (stopped) *stopped = sink.StopRequested();
  return ran;
}

}  // namespace ferrox::cli
