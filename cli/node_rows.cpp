#include "cli/node_rows.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/interrupt.h"
#include "cli/link_probe.h"
#include "cli/name_text.h"
#include "cli/node_names.h"
#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox::cli {
namespace {

// Rows are built into one buffer and written in chunks of about this size:
// a long listing makes no allocation nor stdio call per row, and a chunk is
// small enough that a reader who stops reading (or a Ctrl-C) holds the
// listing back within a few pages of rows.
constexpr std::size_t kChunkBytes = 64 * 1024;

// The rows of one listing on their way to the output, counted.
class RowBuffer {
 public:
  explicit RowBuffer(std::FILE* out) : out_(out) { text_.reserve(kChunkBytes + 4096); }
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;
  ~RowBuffer() { Flush(); }

  std::string& text() { return text_; }
  void EndRow() {
    text_ += '\n';
    ++rows_;
    if (text_.size() >= kChunkBytes) Flush();
  }
  void Flush() {
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }
  std::uint64_t rows() const { return rows_; }

 private:
  std::FILE* out_;
  std::string text_;
  std::uint64_t rows_ = 0;
};

// The create-time column, kept for the next row: the files of one folder
// mostly share their change time.
class TimeColumn {
 public:
  void Append(std::string& out, std::uint32_t seconds) {
    if (!valid_ || seconds != seconds_) {
      seconds_ = seconds;
      valid_ = true;
      text_.clear();
      AppendUnixTime(text_, seconds);
    }
    out += text_;
  }

 private:
  bool valid_ = false;
  std::uint32_t seconds_ = 0;
  std::string text_;
};

template <typename Number>
void AppendNumber(std::string& out, Number value) {
  char digits[24];
  out.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// The columns after the path or name of a text row: " -> target" for a
// link, then Attribute, size, create time and inode number.
void AppendTextColumns(std::string& out, const FileNode& node, const std::optional<std::string>& target,
                       TimeColumn& time) {
  if (target) {
    out += " -> ";
    AppendTargetText(out, *target);
  }
  out += '\t';
  out += KindText(node.kind);
  AppendNumber(out, static_cast<int>(node.origin));
  out += '\t';
  AppendByteCount(out, node.size);
  out += '\t';
  time.Append(out, node.changeTime);
  out += '\t';
  AppendNumber(out, static_cast<std::int32_t>(node.inodeNumber));
}

// One row's JSON object: `path` as stored, the node's own name raw.
JsonObject JsonRow(const FileNode& node, std::string_view path, std::string_view name,
                   const std::optional<std::string>& target) {
  JsonObject row;
  row.Add("path", path)
      .Add("name", name)
      .Add("kind", static_cast<int>(node.kind))
      .Add("kind_name", KindName(node.kind))
      .Add("origin", static_cast<int>(node.origin))
      .Add("origin_name", OriginName(node.origin))
      .Add("size", node.size)
      .Add("ctime", static_cast<std::uint64_t>(node.changeTime))
      .Add("inode", static_cast<std::uint64_t>(node.inodeNumber));
  if (target) row.Add("symlink", *target);
  // A folder or file with blocks that could not be read.
  if (node.incomplete) row.AddTrue("incomplete");
  return row;
}

// Appends the row of `node` to `out`, without its line end. `path` is the
// stored path in JSON and the shown one in text (used with `fullPath`).
void AppendRow(std::string& out, const CliContext& context, const InodeMap& map, LinkProbe& links, TimeColumn& time,
               const FileNode& node, std::string_view path, bool fullPath, const RowExtras& extras) {
  const std::string_view name = map.Name(node);
  const auto target = links.TargetOf(node);
  if (context.options.json) {
    JsonObject row = JsonRow(node, path, name, target);
    if (extras) {
      std::string ignored;
      extras(node, row, ignored);
    }
    out += row.str();
    return;
  }
  if (fullPath) {
    out += path;
  } else {
    AppendNameText(out, name);
  }
  AppendTextColumns(out, node, target, time);
  if (extras) {
    JsonObject ignored;
    extras(node, ignored, out);
  }
}

// The typed base as the prefix of the rows below it: in JSON the stored
// path (its escapes read back), in text as typed (its escapes are the shown
// forms); no trailing slash.
std::string BasePath(const std::string& typed, bool json) {
  std::string shown = typed == "/" ? "" : typed;
  while (!shown.empty() && shown.back() == '/') shown.pop_back();
  if (!json || shown.empty() || shown.front() == '@') return shown;
  std::string raw;
  for (const auto& name : PathArgumentNames(shown).value_or(std::vector<std::string>{})) raw.append("/").append(name);
  return raw;
}

}  // namespace

void PrintNodeRowsHeader(const CliContext& context, bool fullPath) {
  context.PrintHeader(std::string(fullPath ? "Path" : "Name") + "\tAttribute\tsize\tcreate time\tFile inode number");
}

void PrintNodeRow(const CliContext& context, ExtVolume& volume, const FileNode& node, const std::string& path,
                  bool fullPath, const RowExtras& extras) {
  LinkProbe links(volume);
  TimeColumn time;
  std::string line;
  AppendRow(line, context, volume.nodes(), links, time, node, BasePath(path, context.options.json), fullPath, extras);
  context.PrintLine(line);
}

bool PrintDirectoryRows(CliContext& context, ExtVolume& volume, std::uint32_t slot, const std::string& base,
                        bool recursive, const RowExtras& extras) {
  const InodeMap& map = volume.nodes();
  const bool json = context.options.json;
  LinkProbe links(volume);
  TimeColumn time;
  RowBuffer rows(context.out);
  // Depth first. `path` holds the path of the row being listed (stored in
  // JSON, shown in text; only with full paths or JSON); each open folder
  // remembers how much of it is its own, so a row costs its name, never its
  // whole path built again. An explicit stack keeps deep trees off the call
  // stack.
  const bool withPath = json || recursive;
  struct Pending {
    std::uint32_t child;
    std::size_t prefixLength;
  };
  std::string path = withPath ? BasePath(base, json) : std::string();
  std::vector<Pending> stack{{map.At(slot).firstChild, path.size()}};
  // After a scan that Ctrl-C stopped, what it found is listed in full; a
  // listing stops only for an interrupt that arrives while it runs.
  const bool interruptedBefore = Interrupted();
  while (!stack.empty()) {
    if (!interruptedBefore && Interrupted()) {
      // The rows built so far are whole: they go out, and the count says so.
      rows.Flush();
      std::fflush(context.out);
      std::fprintf(stderr, "ferrox: stopped after %llu entries\n", static_cast<unsigned long long>(rows.rows()));
      context.exitStatus = kExitStopped;
      return false;
    }
    Pending& top = stack.back();
    if (top.child == kNoSlot) {
      stack.pop_back();
      continue;
    }
    const FileNode& node = map.At(top.child);
    top.child = node.nextSibling;
    if (node.kind == kKindOther) continue;
    if (withPath) {
      path.resize(top.prefixLength);
      path += '/';
      if (json) {
        path += map.Name(node);
      } else {
        AppendNameText(path, map.Name(node));
      }
    }
    AppendRow(rows.text(), context, map, links, time, node, path, recursive, extras);
    rows.EndRow();
    if (recursive && IsDirectoryKind(node.kind) && node.firstChild != kNoSlot) {
      stack.push_back({node.firstChild, path.size()});
    }
  }
  rows.Flush();
  return true;
}

}  // namespace ferrox::cli
