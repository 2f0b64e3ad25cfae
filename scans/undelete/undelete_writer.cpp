#include "scans/undelete/undelete_writer.h"

#include <algorithm>

#include "extfs/ext_volume.h"
#include "extfs/export_names.h"

namespace ferrox {

// What the exporter said of the state being written.
class UndeleteWriter::Outcome final : public ExportListener {
 public:
  void Reset() {
    written = false;
    failed = false;
    incomplete = false;
    path.clear();
    reason.clear();
  }
  void FileWritten(std::string_view relativePath, std::uint64_t) override {
    if (path.empty()) path = relativePath;
    written = true;
  }
  void WriteFailed(std::string_view relativePath, std::string_view why) override {
    if (path.empty()) path = relativePath;
    if (reason.empty()) reason = why;
    failed = true;
  }
  void WrittenIncomplete(std::string_view relativePath, std::uint64_t, std::string_view why) override {
    if (path.empty()) path = relativePath;
    if (reason.empty()) reason = why;
    incomplete = true;
  }
  void FolderIncomplete(std::string_view relativePath, std::string_view why) override {
    WrittenIncomplete(relativePath, 0, why);
  }

  bool written = false;
  bool failed = false;
  bool incomplete = false;
  std::string path;
  std::string reason;
};

namespace {

std::string PathText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "/" + name;
  return text;
}

// "name.~K~": how numbered backups are named.
std::string EarlierName(const std::string& name, std::size_t k) { return name + ".~" + std::to_string(k) + "~"; }

}  // namespace

UndeleteWriter::UndeleteWriter(ExtVolume& volume, const ExportFolder& top, const UndeleteOptions& options)
    : volume_(volume), top_(top), options_(options), outcome_(std::make_unique<Outcome>()) {
  exporter_ = std::make_unique<Exporter>(volume_, outcome_.get());
  exporter_->set_options(options_.export_);
}

UndeleteWriter::~UndeleteWriter() = default;

const ExportTotals& UndeleteWriter::exportTotals() const { return exporter_->totals(); }

const ExportFolder* UndeleteWriter::FolderFor(const ExportFolder& base, const std::vector<std::string>& names) {
  if (names.empty()) return &base;
  const auto key = std::make_pair(&base, names);
  const auto found = made_.find(key);
  if (found != made_.end()) return found->second.get();
  const std::vector<std::string> above(names.begin(), names.end() - 1);
  const ExportFolder* parent = FolderFor(base, above);
  if (parent == nullptr) return nullptr;
  std::string treeName;
  std::string used;
  const std::string wanted = options_.export_.exactNames ? names.back() : SpacesToUnderscores(names.back());
  auto made = parent->CreateChildFolder(wanted, &treeName, &used);
  if (!made) return nullptr;
  auto& slot = made_[key];
  slot = std::make_unique<ExportFolder>(std::move(*made));
  return slot.get();
}

void UndeleteWriter::WriteState(const LostFile& file, const LostFileVersion& version, const ExportFolder& folder,
                                const std::string& name, FindReport& report) {
  outcome_->Reset();
  FileNode& node = volume_.tree().inodes.At(version.slot);
  const std::string wanted = options_.export_.exactNames ? name : SpacesToUnderscores(name);
  bool whole = false;
  if (file.folder) {
    // A cut-off folder goes with its subtree, under the name found for it.
    const std::string raw = wanted;
    volume_.tree().inodes.SetName(node, wanted, raw);
    whole = exporter_->ExportEntry(version.slot, folder);
  } else {
    whole = exporter_->WriteNodeFile(node, wanted, folder);
  }
  report.written = whole && !outcome_->failed && !outcome_->incomplete;
  report.outPath = outcome_->path.empty() ? folder.RelativePathOf(OutputName(wanted)) : outcome_->path;
  if (!report.written) {
    if (exporter_->StopRequested()) {
      report.whyNot = kWhyStopped;
    } else if (outcome_->incomplete) {
      report.whyNot = kWhyUnreadable;
    } else {
      report.whyNot = kWhyWriteFailed;
    }
  }
}

void UndeleteWriter::CountName(const LostFile& file) {
  switch (file.path.names.empty() ? NameSource::kNone : file.path.source) {
    case NameSource::kSlack:
      ++totals_.namesSlack;
      break;
    case NameSource::kFreedFolderBlock:
      ++totals_.namesFreedBlocks;
      break;
    case NameSource::kJournal:
      ++totals_.namesJournal;
      break;
    case NameSource::kNone:
      ++totals_.namesNone;
      break;
  }
}

void UndeleteWriter::WriteEarlierStates(const LostFile& file, const ExportFolder& folder, const std::string& name,
                                        const std::string& path, const Report& report) {
  // Oldest first; of a lost file those after the state under its name,
  // of a live file every one (the live file is the newest state).
  std::vector<const LostFileVersion*> earlier;
  for (std::size_t i = 0; i < file.versions.size(); ++i) {
    if (file.kind != LostFileKind::kEarlierOfLive && file.chosen && i <= *file.chosen) continue;
    if (file.versions[i].Intact()) earlier.push_back(&file.versions[i]);
  }
  std::reverse(earlier.begin(), earlier.end());
  for (std::size_t k = 0; k < earlier.size(); ++k) {
    if (exporter_->StopRequested()) return;
    FindReport r;
    r.file = &file;
    r.version = earlier[k];
    r.path = path;
    r.earlier = true;
    WriteState(file, *earlier[k], folder, EarlierName(name, k + 1), r);
    if (r.written) ++totals_.earlierVersions;
    else if (r.whyNot == kWhyUnreadable) ++totals_.unreadable;
    else if (r.whyNot == kWhyWriteFailed) ++totals_.writeFailed;
    report(r);
  }
}

void UndeleteWriter::WriteFile(const LostFile& file, const Report& report) {
  FindReport r;
  r.file = &file;
  // Where it goes: its traced path, or the folder of the nameless.
  std::vector<std::string> folderNames;
  std::string name;
  if (!file.path.names.empty() && file.path.placed) {
    folderNames.assign(file.path.names.begin(), file.path.names.end() - 1);
    name = file.path.names.back();
    r.path = PathText(file.path.names);
  } else {
    folderNames = {std::string(kNamelessFolder)};
    name = file.path.names.empty() ? "#" + std::to_string(file.inode) : file.path.names.back();
  }
  if (file.kind == LostFileKind::kEarlierOfLive) {
    if (!options_.earlierVersions) return;
    const ExportFolder* folder = FolderFor(top_, folderNames);
    if (folder != nullptr) WriteEarlierStates(file, *folder, name, r.path, report);
    return;
  }
  ++totals_.found;
  CountName(file);
  const auto newest = file.NewestWithData();
  if (!newest) {
    ++totals_.noData;
    r.version = file.versions.empty() ? nullptr : &file.versions.front();
    r.whyNot = kWhyNoData;
    report(r);
    return;
  }
  const LostFileVersion& state = file.chosen ? file.versions[*file.chosen] : file.versions[*newest];
  r.version = &state;
  const ExportFolder* base = &top_;
  const bool reused = state.blocksReused != 0 || !state.mapDamaged;
  if (!file.chosen) {
    ++(reused ? totals_.skippedReused : totals_.skippedMapIncomplete);
    r.whyNot = reused ? kWhyReused : kWhyMapIncomplete;
    if (!options_.includeDamaged) {
      report(r);
      return;
    }
    if (!damagedTried_) {
      damagedTried_ = true;
      std::string treeName;
      std::string used;
      if (auto made = top_.CreateChildFolder(kDamagedFolder, &treeName, &used)) {
        damagedTop_ = std::make_unique<ExportFolder>(std::move(*made));
      }
    }
    base = damagedTop_.get();
    r.damaged = true;
  }
  const ExportFolder* folder = base != nullptr ? FolderFor(*base, folderNames) : nullptr;
  if (folder == nullptr) {
    ++totals_.writeFailed;
    r.whyNot = kWhyWriteFailed;
    report(r);
    return;
  }
  WriteState(file, state, *folder, name, r);
  if (r.damaged) {
    // Written where damaged finds go (whole or with what could be read),
    // still not a recovered file.
    if (outcome_->written || outcome_->incomplete) ++totals_.damagedWritten;
    r.written = false;
    r.whyNot = reused ? kWhyReused : kWhyMapIncomplete;
  } else if (r.written) {
    ++totals_.writtenWhole;
  } else if (r.whyNot == kWhyUnreadable) {
    ++totals_.unreadable;
  } else if (r.whyNot == kWhyWriteFailed) {
    ++totals_.writeFailed;
  }
  report(r);
  if (options_.earlierVersions && !r.damaged) WriteEarlierStates(file, *folder, name, r.path, report);
}

void UndeleteWriter::WriteAll(const LostFileSet& set, const Report& report) {
  // In path order, so that the output and its report read like a listing.
  std::vector<const LostFile*> order;
  for (const LostFile& file : set.files) order.push_back(&file);
  std::stable_sort(order.begin(), order.end(), [](const LostFile* a, const LostFile* b) {
    const bool aNamed = a->path.placed && !a->path.names.empty();
    const bool bNamed = b->path.placed && !b->path.names.empty();
    if (aNamed != bNamed) return aNamed;
    if (a->path.names != b->path.names) return a->path.names < b->path.names;
    return a->inode < b->inode;
  });
  for (const LostFile* file : order) {
    if (exporter_->StopRequested()) {
      totals_.stopped = true;
      break;
    }
    WriteFile(*file, report);
  }
  if (exporter_->StopRequested()) totals_.stopped = true;
}

}  // namespace ferrox
