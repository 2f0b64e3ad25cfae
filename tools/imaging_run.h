#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "storage/progress_sink.h"
#include "storage/source_lists.h"
#include "tools/image_copy.h"
#include "tools/image_source.h"
#include "tools/image_target.h"
#include "tools/image_window.h"

namespace ferrox {

inline constexpr std::string_view kMapRequiredText = "请选择映射文件路径";
inline constexpr std::string_view kMapMismatchText = "映射文件与本次镜像不符";
inline constexpr std::string_view kMapUnreadableText = "映射文件无法读取";
inline constexpr std::string_view kMapWriteFailedText = "映射文件无法写入";
inline constexpr std::string_view kNoSourceText = "请选择源磁盘信息";
inline constexpr std::string_view kNoTargetDiskText = "请选择目标磁盘信息";
inline constexpr std::string_view kNoTargetFileText = "请选择目标文件路径";
inline constexpr std::string_view kWarningText = "该操作可能破坏目标磁盘";
inline constexpr std::string_view kErrorCaption = "error";

// One imaging run as the dialog or the command line asks for it: the
// source and target named by device-tree texts (parent text and item
// text), the typed fields, and where the map goes.
struct ImagingRequest {
  std::string sourceParent;
  std::string sourceItem;
  bool lvmSource = false;
  bool toDisk = false;
  std::string targetParent;  // disk target
  std::string targetItem;
  std::string filePath;  // file target
  ImageFields fields;
  // The map: for a file target FILE.map when empty; required for a disk.
  std::string mapPath;
  bool resume = false;
  ImageCopyOptions copy;
};

enum class ImagingEnd { kRefused, kNotConfirmed, kOpenFailed, kComplete, kStopped, kWriteFailed };

struct ImagingOutcome {
  ImagingEnd end = ImagingEnd::kRefused;
  ImageCopyResult copy;
  std::string mapPath;
  std::uint64_t windowStart = 0;  // bytes on the map's device
  std::uint64_t windowSize = 0;
};

// Checks every field and guard first (each refusal shows its message with
// caption "error" and writes nothing), then asks `confirm` for a disk
// target (the warning dialog; false ends the run), then opens the target
// (a block device exclusively) and copies. The map is written in every run
// that started, stopped or failed. "镜像完毕" is the caller's to show, and
// only for kComplete. ResolveImaging and RunResolvedImaging in a row, for
// callers that run the copy on the lists' thread.
ImagingOutcome RunImaging(SourceLists& lists, const ImagingRequest& request, ImageListener& listener,
                          ProgressSink& sink, const std::function<bool()>& confirm);

// The source opened for reading (with its lease on what it reads) and the
// target's byte range, as a request names them in the lists.
struct ImagingEnds {
  ImageSource source;
  ByteRange target;
};

// The first steps, on the lists' thread: the request's own fields, then the
// naming of its source and target in `lists`. False (after the refusal's
// message, with `refusal` the outcome) when one of them refuses.
bool ResolveImaging(SourceLists& lists, const ImagingRequest& request, ImagingEnds& ends, ImagingOutcome& refusal);

// Every step after the naming, on any thread: reads only what `ends`
// holds, never the lists; the lease on the source ends with it.
ImagingOutcome RunResolvedImaging(ImagingEnds ends, const ImagingRequest& request, ImageListener& listener,
                                  ProgressSink& sink, const std::function<bool()>& confirm);

}  // namespace ferrox
