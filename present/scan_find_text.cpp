/*
 * Builds the Chinese texts that describe what the scans found, from facts the scans have already
 * gathered; nothing here reads the volume. Finds of a deleted inode or of the journal give one
 * line of clauses joined by "；". A find of the lost-file branch gives several lines, put together
 * from the helpers for its sources, its versions and its path.
 */
#include "present/scan_find_text.h"

#include "scans/undelete/lost_file_branch.h"

namespace ferrox {

std::string DeletedFindText(const DeletedFindFacts& facts) {
  std::string text = facts.HasOriginalPath() ? "原路径：" + facts.OriginalPath() : std::string("原路径未知");
  // Returns early because block counts mean nothing without a map; an estimated size or a journal
  // origin is then not mentioned either.
  if (facts.noData) return text + "；无数据（删除时已清除块映射）";
  text += "；" + std::to_string(facts.blocksReused) + "/" + std::to_string(facts.dataBlocks) + "个数据块已被重新使用";
  if (facts.sizeEstimated) text += "；大小为估计值";
  if (facts.fromJournal) text += "；块映射取自日志";
  return text;
}

std::string JournalFindText(const JournalScanSummary& summary, std::uint32_t slot, bool incomplete) {
  // The slot is the key into the summary's paths; a find without an entry there is reported as
  // having no known path.
  const auto path = summary.originalPaths.find(slot);
  std::string text = path != summary.originalPaths.end() ? "原路径：" + path->second : std::string("原路径未知");
  if (incomplete) text += "；块映射不完整";
  return text;
}

namespace {

// A key not listed here is shown as it is, so a new trace still appears in the text, only
// untranslated.
std::string SourceText(const std::string& source) {
  if (source == "inode") return "删除的inode";
  if (source == "journal") return "日志";
  if (source == "scattered") return "零散文件扫描";
  if (source == "stale-index") return "残留的索引块";
  return source;
}

// A cut-off folder's blocks are its own (it is in use): they are not weighed.
std::string VersionText(const LostFileVersion& version, bool folder) {
  std::string text;
  switch (version.source) {
    case VersionSource::kInodeTable: text = "inode表"; break;
    case VersionSource::kJournal:
      // The sequence is optional: a journal version without one reads "日志事务?".
      text = "日志事务" + (version.sequence ? std::to_string(*version.sequence) : std::string("?"));
      break;
    case VersionSource::kScattered: text = "使用中、无目录引用的inode"; break;
  }
  text += "，" + std::to_string(version.size) + "字节";
  if (folder) return text;
  text += "，";
  if (version.noData) return text + "无数据（删除时已清除块映射）";
  text += std::to_string(version.blocksReused) + "/" + std::to_string(version.blocksTotal) + "个数据块已被重新使用";
  if (version.mapDamaged) text += "，块映射不完整";
  return text;
}

std::string NameSourceText(NameSource source) {
  switch (source) {
    case NameSource::kSlack: return "目录块的空闲区";
    case NameSource::kFreedFolderBlock: return "已释放的目录块";
    case NameSource::kJournal: return "日志中的目录块副本";
    case NameSource::kNone: break;
  }
  return "现有的目录树";
}

std::string PathText(const TracedPath& path) {
  if (path.names.empty()) return "原路径未知，放在lost+found";
  const std::string from = "（名称取自" + NameSourceText(path.source) + "）";
  // Without a placed folder only the last name is shown, since the names before it would suggest a
  // location that is not established.
  if (!path.placed) return "原名：" + path.names.back() + from + "，所在文件夹未知，放在lost+found";
  std::string text = "原路径：";
  for (const std::string& name : path.names) text += "/" + name;
  return text + from;
}

}  // namespace

std::string LostFileFindText(const LostFile& file) {
  std::string text = "来源：";
  for (std::size_t i = 0; i < file.sources.size(); ++i) text += (i == 0 ? "" : "、") + SourceText(file.sources[i]);
  // An index into the versions, or empty; it is tested before each use as an index.
  const auto shown = ShownVersion(file);
  // Without an intact state the save writes the newest with data only when
  // its blocks are its own (a map read in part).
  const bool writesShown =
      file.chosen || (shown && !file.versions[*shown].noData && file.versions[*shown].blocksReused == 0);
  // Versions are numbered from 1: with two versions and a shown index of 1, the line "版本2" carries
  // the mark. An empty index equals no i, so then no line is marked.
  for (std::size_t i = 0; i < file.versions.size(); ++i) {
    text += "\n版本" + std::to_string(i + 1) + "：" + VersionText(file.versions[i], file.folder);
    if (writesShown && shown == i) text += "（保存此版本）";
  }
  if (!writesShown) {
    // The first text needs a shown version that has data; an empty index or a version without data
    // gives the second.
    text += shown && !file.versions[*shown].noData ? "\n没有完整的版本：数据块已被其他文件占用，不保存"
                                                   : "\n没有可保存的数据";
  }
  return text + "\n" + PathText(file.path);
}

std::string JournalScanNotice(const JournalScanSummary& summary) {
  // An invalid superblock is reported ahead of cut-short maps, and only one notice is returned.
  if (summary.journalFound && !summary.journalValid) return "日志超级块无效，未读取日志";
  if (summary.cutShort != 0) return std::to_string(summary.cutShort) + "个文件的块映射超出读取限制，只取得一部分";
  return {};
}

}  // namespace ferrox
