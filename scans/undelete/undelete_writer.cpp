#include "scans/undelete/undelete_writer.h"

#include <algorithm>

#include "extfs/ext_volume.h"
#include "extfs/export_names.h"

namespace ferrox {

// What the export said of each path it wrote or failed to write.
class UndeleteWriter::Outcome final : public ExportListener {
 public:
  enum class State { kWritten, kIncomplete, kFailed };
  void FileWritten(std::string_view path, std::uint64_t) override { Note(path, State::kWritten); }
  void WriteFailed(std::string_view path, std::string_view) override { Note(path, State::kFailed); }
  void WrittenIncomplete(std::string_view path, std::uint64_t, std::string_view) override {
    Note(path, State::kIncomplete);
  }
  void FolderIncomplete(std::string_view path, std::string_view) override { Note(path, State::kIncomplete); }
  void WriteCut(std::string_view path, std::uint64_t written, std::uint64_t size, std::string_view) override {
    Note(path, State::kFailed);
    cuts[std::string(path)] = {written, size};
  }

  // The worst state told of `path` (and, with `below`, of everything
  // below it); false when nothing was told.
  bool Worst(const std::string& path, bool below, State* worst) const {
    bool told = false;
    auto note = [&](State state) {
      *worst = told ? std::max(*worst, state) : state;
      told = true;
    };
    if (const auto exact = byPath.find(path); exact != byPath.end()) note(exact->second);
    if (!below) return told;
    // The paths below it sort from "path/" up to "path0" ('0' follows '/').
    for (auto it = byPath.lower_bound(path + "/"); it != byPath.end() && it->first < path + "0"; ++it) note(it->second);
    return told;
  }

  std::map<std::string, State> byPath;
  // Files left part way: the bytes they hold and their sizes.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> cuts;

 private:
  void Note(std::string_view path, State state) {
    auto [it, made] = byPath.emplace(std::string(path), state);
    if (!made) it->second = std::max(it->second, state);
  }
};

// One state laid out for the export, and its report.
struct UndeleteWriter::Planned {
  FindReport report;
  std::vector<std::string> outNames;  // the output path's parts as the export makes them
  bool subtree = false;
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

std::string UndeleteWriter::OutputPathOf(const std::vector<std::string>& names) const {
  // As the export names what it makes: spaces to "_" unless kept, and a
  // name made safe for the folder.
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += "/";
    path += OutputName(options_.export_.exactNames ? name : SpacesToUnderscores(name));
  }
  return path;
}

std::uint32_t UndeleteWriter::PlanFolder(const std::vector<std::string>& names) {
  InodeMap& map = volume_.tree().inodes;
  if (names.empty()) return planRoot_;
  const auto found = planFolders_.find(names);
  if (found != planFolders_.end()) return found->second;
  const std::uint32_t parent = PlanFolder(std::vector<std::string>(names.begin(), names.end() - 1));
  FileNode folder;
  folder.kind = kKindDirectory;
  folder.origin = kOriginNone;
  folder.placed = 1;
  map.SetName(folder, names.back());
  const std::uint32_t slot = map.AddDetached(folder);
  map.PushBack(parent, slot);
  planFolders_[names] = slot;
  return slot;
}

void UndeleteWriter::PlanState(const LostFile& file, const LostFileVersion& version, std::vector<std::string> names,
                               const std::string& wanted, FindReport report) {
  InodeMap& map = volume_.tree().inodes;
  const std::uint32_t folder = PlanFolder(names);
  std::set<std::string>& taken = takenNames_[folder];
  std::string name = wanted;
  for (unsigned n = 2; !taken.insert(OutputPathOf({name})).second; ++n) name = NumberedName(wanted, n);
  // A copy of the state's node, so that the scans' own nodes stay where
  // they are; a cut-off folder's copy keeps its children.
  FileNode copy = map.At(version.slot);
  copy.parent = kNoSlot;
  copy.nextSibling = kNoSlot;
  if (!file.folder) {
    copy.firstChild = kNoSlot;
    copy.lastChild = kNoSlot;
  }
  map.SetName(copy, name);
  const std::uint32_t slot = map.AddDetached(copy);
  map.PushBack(folder, slot);
  names.push_back(name);
  Planned planned;
  planned.report = std::move(report);
  planned.outNames = std::move(names);
  planned.subtree = file.folder;
  planned_.push_back(std::move(planned));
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

void UndeleteWriter::PlanEarlierStates(const LostFile& file, const std::vector<std::string>& folder,
                                       const std::string& name, const std::string& path) {
  // Oldest first; of a lost file those after the state under its name,
  // of a live file every one (the live file is the newest state).
  std::vector<const LostFileVersion*> earlier;
  for (std::size_t i = 0; i < file.versions.size(); ++i) {
    if (file.kind != LostFileKind::kEarlierOfLive && file.chosen && i <= *file.chosen) continue;
    if (file.versions[i].Intact()) earlier.push_back(&file.versions[i]);
  }
  std::reverse(earlier.begin(), earlier.end());
  for (std::size_t k = 0; k < earlier.size(); ++k) {
    FindReport r;
    r.file = &file;
    r.version = earlier[k];
    r.path = path;
    r.earlier = true;
    PlanState(file, *earlier[k], folder, EarlierName(name, k + 1), std::move(r));
  }
}

void UndeleteWriter::PlanFile(const LostFile& file) {
  FindReport r;
  r.file = &file;
  // Where it goes: its traced path, or the folder of the nameless.
  std::vector<std::string> folder;
  std::string name;
  if (!file.path.names.empty() && file.path.placed) {
    folder.assign(file.path.names.begin(), file.path.names.end() - 1);
    name = file.path.names.back();
    r.path = PathText(file.path.names);
  } else {
    folder = {std::string(kNamelessFolder)};
    name = file.path.names.empty() ? "#" + std::to_string(file.inode) : file.path.names.back();
  }
  if (file.kind == LostFileKind::kEarlierOfLive) {
    if (options_.earlierVersions) PlanEarlierStates(file, folder, name, r.path);
    return;
  }
  ++totals_.found;
  CountName(file);
  const auto newest = file.NewestWithData();
  if (!newest) {
    r.version = file.versions.empty() ? nullptr : &file.versions.front();
    r.whyNot = kWhyNoData;
    Planned planned;
    planned.report = std::move(r);
    planned_.push_back(std::move(planned));
    return;
  }
  const LostFileVersion& state = file.chosen ? file.versions[*file.chosen] : file.versions[*newest];
  r.version = &state;
  if (!file.chosen) {
    const bool reused = state.blocksReused != 0 || !state.mapDamaged;
    r.whyNot = reused ? kWhyReused : kWhyMapIncomplete;
    if (!options_.includeDamaged) {
      Planned planned;
      planned.report = std::move(r);
      planned_.push_back(std::move(planned));
      return;
    }
    r.damaged = true;
    folder.insert(folder.begin(), std::string(kDamagedFolder));
    PlanState(file, state, folder, name, std::move(r));
    return;
  }
  PlanState(file, state, folder, name, r);
  if (options_.earlierVersions) PlanEarlierStates(file, folder, name, r.path);
}

void UndeleteWriter::Resolve(Planned& planned) {
  FindReport& r = planned.report;
  const std::string out = OutputPathOf(planned.outNames);
  Outcome::State state = Outcome::State::kWritten;
  const bool told = outcome_->Worst(out, planned.subtree, &state);
  const bool stopped = exporter_->StopRequested();
  if (!told) {
    // A folder with nothing below it that failed is still made whole.
    if (planned.subtree && !stopped) {
      r.written = !r.damaged;
      r.outPath = out;
    } else if (r.whyNot.empty()) {
      r.whyNot = exporter_->OutputFullError() != 0 ? kWhyOutputFull : stopped ? kWhyStopped : kWhyWriteFailed;
    }
    return;
  }
  if (const auto cut = outcome_->cuts.find(out); !planned.subtree && cut != outcome_->cuts.end()) {
    r.outPath = out;
    r.whyNot = kWhyCut;
    r.cutWrittenBytes = cut->second.first;
    r.cutSize = cut->second.second;
    return;
  }
  if (state != Outcome::State::kFailed) r.outPath = out;
  if (r.damaged) return;  // below damaged/, never a recovered file
  if (state == Outcome::State::kWritten) {
    r.written = true;
  } else {
    r.whyNot = state == Outcome::State::kIncomplete ? kWhyUnreadable : kWhyWriteFailed;
  }
}

void UndeleteWriter::Count(const FindReport& r) {
  if (r.whyNot == kWhyCut) {
    ++totals_.cut;
    return;
  }
  if (r.earlier) {
    if (r.written) ++totals_.earlierVersions;
    else if (r.whyNot == kWhyUnreadable) ++totals_.unreadable;
    else if (r.whyNot == kWhyWriteFailed) ++totals_.writeFailed;
    return;
  }
  if (r.damaged) {
    ++(r.whyNot == kWhyReused ? totals_.skippedReused : totals_.skippedMapIncomplete);
    if (!r.outPath.empty()) ++totals_.damagedWritten;
    return;
  }
  if (r.written) {
    ++totals_.writtenWhole;
  } else if (r.whyNot == kWhyNoData) {
    ++totals_.noData;
  } else if (r.whyNot == kWhyReused) {
    ++totals_.skippedReused;
  } else if (r.whyNot == kWhyMapIncomplete) {
    ++totals_.skippedMapIncomplete;
  } else if (r.whyNot == kWhyUnreadable) {
    ++totals_.unreadable;
  } else if (r.whyNot == kWhyWriteFailed) {
    ++totals_.writeFailed;
  }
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
  InodeMap& map = volume_.tree().inodes;
  FileNode root;
  root.kind = kKindDirectory;
  root.origin = kOriginNone;
  root.placed = 1;
  map.SetName(root, "");
  planRoot_ = map.AddDetached(root);
  planFolders_.clear();
  takenNames_.clear();
  planned_.clear();
  for (const LostFile* file : order) PlanFile(*file);
  if (!exporter_->StopRequested()) exporter_->ExportChildren(planRoot_, top_);
  for (Planned& planned : planned_) {
    if (!planned.outNames.empty()) Resolve(planned);
    Count(planned.report);
    report(planned.report);
  }
  // A full output ends the run as a stop does, but is no stop.
  totals_.outputFullError = exporter_->OutputFullError();
  if (totals_.outputFullError == 0 && exporter_->StopRequested()) totals_.stopped = true;
}

}  // namespace ferrox
