#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "extfs/inode_map.h"

namespace ferrox {

// Walks the nodes below `slot` depth first, each folder's children in
// their order, with an explicit stack instead of recursion (chains of
// folders on disk may be far deeper than a thread's stack allows).
// `visit(child, context)` sees each child with the context of its folder
// and returns the context its own children are to see, or nothing to pass
// over them. `stopped()` is asked before each node; the walk then ends and
// returns false. `leave(context)` is told when the last child of a folder
// (the top's too) has been walked.
template <typename Context, typename Visit, typename Stopped, typename Leave>
bool WalkBelow(const InodeMap& map, std::uint32_t slot, Context context, Visit&& visit, Stopped&& stopped,
               Leave&& leave) {
  if (map.NodeAt(slot) == nullptr) return true;
  struct Frame {
    std::uint32_t next;
    Context context;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{map.At(slot).firstChild, std::move(context)});
  while (!stack.empty()) {
    if (stopped()) return false;
    Frame& frame = stack.back();
    if (frame.next == kNoSlot) {
      leave(frame.context);
      stack.pop_back();
      continue;
    }
    const std::uint32_t child = frame.next;
    frame.next = map.At(child).nextSibling;
    std::optional<Context> inner = visit(child, frame.context);
    if (inner) stack.push_back(Frame{map.At(child).firstChild, std::move(*inner)});
  }
  return true;
}

template <typename Context, typename Visit>
void WalkBelow(const InodeMap& map, std::uint32_t slot, Context context, Visit&& visit) {
  WalkBelow(
      map, slot, std::move(context), std::forward<Visit>(visit), [] { return false; }, [](const Context&) {});
}

}  // namespace ferrox
