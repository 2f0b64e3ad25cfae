/*
 * Maps the numeric kind and origin of a node to fixed words for output.
 */
#include "cli/node_names.h"

#include "extfs/file_node.h"

namespace ferrox::cli {

std::string_view KindName(std::uint16_t kind) {
  switch (kind) {
    case kKindDirectory: return "directory";
    case kKindFile: return "file";
    case kKindDeletedDirectory: return "deleted-directory";
    case kKindDeletedFile: return "deleted-file";
    // Values without a case of their own land here too, so the result is never empty.
    default: return "other";
  }
}

std::string_view OriginName(std::int8_t origin) {
  switch (origin) {
    case kOriginFileSystem: return "tree";
    case kOriginScattered: return "scattered";
    case kOriginJournal: return "journal";
    case kOriginDeletedInode: return "deleted";
    // Any origin outside the four above.
    default: return "none";
  }
}

}  // namespace ferrox::cli
