/*
 * Carries an imaging request from device-tree names to a finished copy. ResolveImaging needs the
 * lists and fills an ImagingEnds; RunResolvedImaging takes that over, plans the window, applies
 * the guards, settles the map, opens the target and copies. Nothing is written until the window,
 * the guards and any earlier map have passed.
 */
#include "tools/imaging_run.h"

#include <sys/stat.h>

#include <utility>

#include "storage/checked_math.h"
#include "storage/notifier.h"
#include "tools/image_source.h"
#include "tools/image_target.h"

namespace ferrox {
namespace {

ImagingOutcome Refuse(std::string_view text, ImagingEnd end = ImagingEnd::kRefused) {
  Notify(text, kErrorCaption, MessageButtons::kOk, MessageIcon::kError);
  ImagingOutcome outcome;
  outcome.end = end;
  return outcome;
}

}  // namespace

bool ResolveImaging(SourceLists& lists, const ImagingRequest& request, ImagingEnds& ends, ImagingOutcome& refusal) {
  // Drops a device still held from an earlier use of `ends`. If the target's name is refused
  // further down, the newly opened source stays in `ends` until the caller lets go of it.
  ends = ImagingEnds{};
  auto refuse = [&refusal](std::string_view text, ImagingEnd end = ImagingEnd::kRefused) {
    refusal = Refuse(text, end);
    return false;
  };
  if (request.sourceItem.empty()) return refuse(kNoSourceText);
  if (request.fields.sourceStart.empty()) return refuse(kSourceStartText);
  if (request.toDisk && request.targetItem.empty()) return refuse(kNoTargetDiskText);
  if (!request.toDisk && request.filePath.empty()) return refuse(kNoTargetFileText);
  if (!ResolveImageSource(lists, request.sourceParent, request.sourceItem, request.lvmSource, ends.source)) {
    return refuse(kOpenFailedText, ImagingEnd::kOpenFailed);
  }
  if (request.toDisk && !ResolveImageTarget(lists, request.targetParent, request.targetItem, ends.target)) {
    return refuse(kNoTargetDiskText);
  }
  return true;
}

ImagingOutcome RunImaging(SourceLists& lists, const ImagingRequest& request, ImageListener& listener,
                          ProgressSink& sink, const std::function<bool()>& confirm) {
  ImagingEnds ends;
  ImagingOutcome refusal;
  if (!ResolveImaging(lists, request, ends, refusal)) return refusal;
  return RunResolvedImaging(std::move(ends), request, listener, sink, confirm);
}

// `ends` is taken by value so that the source device and its lease live until this returns; the
// job below holds only a raw pointer to the device.
ImagingOutcome RunResolvedImaging(ImagingEnds ends, const ImagingRequest& request, ImageListener& listener,
                                  ProgressSink& sink, const std::function<bool()>& confirm) {
  ImageSource& source = ends.source;
  const ByteRange& target = ends.target;
  std::string refusal;
  const auto window =
      PlanImageWindow(request.fields, source.size, request.toDisk ? std::optional(target.size) : std::nullopt, refusal);
  if (!window) return Refuse(refusal);
  // Where the window lies on the devices: sizes from damaged metadata must
  // not wrap these ends round to small ones.
  std::uint64_t windowStart = 0;
  std::uint64_t windowEnd = 0;
  std::uint64_t targetEnd = 0;
  if (!CheckedAdd(source.offset, window->sourceOffset, &windowStart) ||
      !CheckedAdd(windowStart, window->size, &windowEnd) ||
      !CheckedAdd(target.offset, window->targetOffset, &targetEnd) ||
      !CheckedAdd(targetEnd, window->size, &targetEnd)) {
    return Refuse(kWindowTooLargeText);
  }

  // Guards: the target must not share a byte with what is read.
  std::vector<ByteRange> reads = source.reads;
  // Only the window is read, so each range narrows to it and a target elsewhere on the same disk
  // can pass. A logical volume's offsets are not those of the storage beneath it, so its ranges
  // stay as resolved.
  if (!source.logicalVolume) {
    for (auto& range : reads) {
      range.offset = source.offset + window->sourceOffset;
      range.size = window->size;
    }
  }
  if (request.toDisk) {
    // The window's size is never 0 here, which matters because CheckDiskTarget takes a zero size
    // for the whole path.
    refusal = CheckDiskTarget(ByteRange{target.path, target.offset + window->targetOffset, window->size}, reads);
  } else {
    refusal = CheckFileTarget(request.filePath, reads);
  }
  if (!refusal.empty()) return Refuse(refusal);

  const std::string mapPath = request.mapPath.empty() && !request.toDisk ? request.filePath + ".map" : request.mapPath;
  if (mapPath.empty()) return Refuse(kMapRequiredText);
  if (!request.toDisk) {
    for (const std::string& path : {mapPath, mapPath + ".tmp"}) {
      if (!CheckFileTarget(path, reads).empty()) return Refuse(kTargetOnSourceText);
    }
  }

  const std::uint64_t deviceSize = source.device->Size();
  RescueMap map(deviceSize, windowStart, window->size);
  // An earlier map is taken over only if device size, window start and window size all match, as
  // its positions would otherwise describe other bytes. This comes before the target is opened, so
  // a mismatch leaves the target untouched.
  if (request.resume) {
    RescueMap earlier;
    if (!earlier.LoadFile(mapPath)) return Refuse(kMapUnreadableText);
    if (earlier.deviceSize() != deviceSize || earlier.windowStart() != windowStart ||
        earlier.windowSize() != window->size) {
      return Refuse(kMapMismatchText);
    }
    map = earlier;
  }

  // A block device that cannot be had exclusively is refused before the
  // warning; the exclusive handle is then kept for the copy.
  std::unique_ptr<Device> output;
  if (request.toDisk) {
    bool busy = false;
    output = OpenDiskTarget(target.path, busy);
    if (!output) return Refuse(busy ? kTargetBusyText : kOpenFailedText, busy ? ImagingEnd::kRefused : ImagingEnd::kOpenFailed);
    // The plan used the size from the lists; this asks the opened device. A range at 1048576 with
    // a window of 4096 bytes at target start 0 needs 1052672 bytes. A size that could not be read
    // counts as 0 and is refused.
    if (output->Size() < targetEnd) return Refuse(kTargetTooSmallText);
    // An empty `confirm` goes ahead without asking. On a no, the target closes unwritten and no
    // map has been saved.
    if (confirm && !confirm()) {
      ImagingOutcome outcome;
      outcome.end = ImagingEnd::kNotConfirmed;
      return outcome;
    }
  } else {
    // Must stay behind the checks above: without `resume` this empties an existing file. With it,
    // the bytes the earlier map describes are kept.
    output = OpenFileTarget(request.filePath, request.resume);
    if (!output) return Refuse(kOpenFailedText, ImagingEnd::kOpenFailed);
  }
  // The map is there from the start, so a run that dies leaves one.
  if (!map.Save(mapPath)) return Refuse(kMapWriteFailedText, ImagingEnd::kOpenFailed);

  ImageCopyJob job;
  job.source = source.device.get();
  // Positions on the device, the same numbering the map uses: a partition at byte 1048576 with
  // start sector 8 gives 1052672. In a file target the window's first byte goes to 0 instead.
  job.sourceStart = windowStart;
  job.size = window->size;
  job.target = output.get();
  job.targetStart = request.toDisk ? target.offset + window->targetOffset : 0;
  ImageCopyOptions options = request.copy;
  options.mapPath = mapPath;

  ImagingOutcome outcome;
  outcome.mapPath = mapPath;
  outcome.windowStart = windowStart;
  outcome.windowSize = window->size;
  outcome.copy = CopyImage(job, map, options, listener, sink);
  // Closes the target; `job.target` dangles from here on.
  output.reset();
  // A failed last save is shown but does not change the outcome, which follows the copy's own end.
  if (!map.Save(mapPath)) Notify(kMapWriteFailedText, kErrorCaption, MessageButtons::kOk, MessageIcon::kError);
  switch (outcome.copy.end) {
    case ImageEnd::kComplete: outcome.end = ImagingEnd::kComplete; break;
    case ImageEnd::kStopped: outcome.end = ImagingEnd::kStopped; break;
    case ImageEnd::kWriteFailed:
      outcome.end = ImagingEnd::kWriteFailed;
      Notify(WriteFailedMessage(outcome.copy.writeError), kErrorCaption, MessageButtons::kOk, MessageIcon::kError);
      break;
  }
  return outcome;
}

}  // namespace ferrox
