/*
 * Collects the settings of a sector copy on the interface thread, runs the copy on a detached
 * worker and shows its progress. Names picked or typed are kept as parent and item texts; OnStart
 * puts them with the edits into an ImagingRequest and has ResolveImaging look them up before the
 * thread exists. While the copy runs, the worker reaches the widgets through SendToInterface, and
 * the stop request goes the other way through sink_. running_ bars a second copy and turns a close
 * into a stop request, and busy_ stays raised until the worker has finished with the dialog.
 */
#include "ui/dialogs/image_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "tools/image_source.h"
#include "tools/image_target.h"
#include "tools/image_window.h"
#include "ui/dialogs/bad_sector_model.h"
#include "ui/kit/dialog_host.h"
#include "ui/kit/window_message.h"

namespace ferrox {
namespace {

// Sectors per step of the progress bar: one step per 1 MiB copied.
constexpr std::uint64_t kSectorsPerStep = kImageChunkBytes / kImageSectorBytes;
constexpr char kImageFilter[] = "Img files (*.img);;All files (*.*)";
constexpr char kMapFilter[] = "Map files (*.map);;All files (*.*)";

void Refuse(std::string_view text) { Notify(text, kErrorCaption, MessageButtons::kOk, MessageIcon::kError); }

// The text a partition goes by in the dialog: its drive letter when it has
// one, else its name.
std::string PartitionText(const PartitionRecord& partition) {
  // A partition with drive letter "C:" goes by "C:" whatever its name; PickItem later hands this
  // same text on as the item to look up.
  return partition.driveLetter.empty() ? partition.name : partition.driveLetter;
}

// The custom policy replaces the line edit's own context menu with the customContextMenuRequested
// signal, which the constructor connects to ShowPicker for the source and target edits.
QLineEdit* Edit(QWidget* parent, const QString& text = {}) {
  auto* edit = new QLineEdit(text, parent);
  edit->setContextMenuPolicy(Qt::CustomContextMenu);
  return edit;
}

}  // namespace

// Hands what the copy reports to the dialog, each message handled on the
// interface thread before the worker goes on (one per chunk at most).
class CImgDlg::Listener final : public ImageListener {
 public:
  explicit Listener(CImgDlg& dialog) : dialog_(dialog) {}
  void Started(std::uint64_t windowSectors) override {
    // Capturing by reference works here and in the calls below because SendToInterface returns
    // only after the lambda has run, so the arguments outlive their use.
    SendToInterface([&] { dialog_.OnCopyStarted(windowSectors); });
  }
  void BadSectors(const std::vector<std::uint64_t>& sectors) override {
    SendToInterface([&] { dialog_.OnBadSectors(sectors); });
  }
  void SectorsHandled(std::uint64_t sectors, std::uint64_t) override {
    SendToInterface([&] { dialog_.OnSectorsHandled(sectors); });
  }

 private:
  CImgDlg& dialog_;
};

CImgDlg::CImgDlg(SourceLists& lists, std::atomic<int>& busy, QWidget* parent)
    : QDialog(parent), lists_(lists), busy_(busy) {
  setWindowTitle(QStringLiteral("镜像"));
  setModal(false);

  auto* sourceGroup = new QGroupBox(QStringLiteral("数据源"), this);
  source_ = Edit(sourceGroup);
  sourceStart_ = Edit(sourceGroup, QStringLiteral("0"));
  count_ = new QLineEdit(sourceGroup);
  count_->setReadOnly(true);
  auto* sourceGrid = new QGridLayout(sourceGroup);
  sourceGrid->addWidget(new QLabel(QStringLiteral("源文件："), sourceGroup), 0, 0);
  sourceGrid->addWidget(source_, 0, 1, 1, 3);
  sourceGrid->addWidget(new QLabel(QStringLiteral("起始扇区："), sourceGroup), 1, 0);
  sourceGrid->addWidget(sourceStart_, 1, 1);
  sourceGrid->addWidget(new QLabel(QStringLiteral("扇区数目："), sourceGroup), 1, 2);
  sourceGrid->addWidget(count_, 1, 3);

  auto* kindGroup = new QGroupBox(QStringLiteral("选择"), this);
  toDisk_ = new QRadioButton(QStringLiteral("到磁盘"), kindGroup);
  toFile_ = new QRadioButton(QStringLiteral("到文件"), kindGroup);
  toDisk_->setChecked(true);
  auto* kindRow = new QHBoxLayout(kindGroup);
  kindRow->addWidget(toDisk_);
  kindRow->addWidget(toFile_);
  kindRow->addStretch();

  auto* targetGroup = new QGroupBox(QStringLiteral("镜像位置"), this);
  targetDisk_ = Edit(targetGroup);
  targetStart_ = Edit(targetGroup, QStringLiteral("0"));
  filePath_ = new QLineEdit(targetGroup);
  browseFile_ = new QPushButton(QStringLiteral("..."), targetGroup);
  mapPath_ = new QLineEdit(targetGroup);
  mapPath_->setPlaceholderText(QStringLiteral("镜像文件旁的 .map（到磁盘时必填）"));
  browseMap_ = new QPushButton(QStringLiteral("..."), targetGroup);
  for (QPushButton* button : {browseFile_, browseMap_}) button->setFixedWidth(32);
  // A copy that was stopped or met bad sectors goes on from its map: what
  // it copied is kept, what failed is retried, the rest is copied.
  resume_ = new QCheckBox(QStringLiteral("按映射文件继续上次的镜像"), targetGroup);
  fastFirst_ = new QCheckBox(QStringLiteral("先跳过难读的区域，最后再读"), targetGroup);
  auto* targetGrid = new QGridLayout(targetGroup);
  targetGrid->addWidget(new QLabel(QStringLiteral("目标磁盘："), targetGroup), 0, 0);
  targetGrid->addWidget(targetDisk_, 0, 1, 1, 2);
  targetGrid->addWidget(new QLabel(QStringLiteral("起始扇区："), targetGroup), 1, 0);
  targetGrid->addWidget(targetStart_, 1, 1, 1, 2);
  targetGrid->addWidget(new QLabel(QStringLiteral("文件路径："), targetGroup), 2, 0);
  targetGrid->addWidget(filePath_, 2, 1);
  targetGrid->addWidget(browseFile_, 2, 2);
  targetGrid->addWidget(new QLabel(QStringLiteral("映射文件："), targetGroup), 3, 0);
  targetGrid->addWidget(mapPath_, 3, 1);
  targetGrid->addWidget(browseMap_, 3, 2);
  targetGrid->addWidget(resume_, 4, 1, 1, 2);
  targetGrid->addWidget(fastFirst_, 5, 1, 1, 2);

  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  // A range of 0 to 0 would make Qt draw a moving busy indicator, so an idle bar gets one step and
  // the value 0.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  counter_ = new QLabel(this);
  counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  counterLabel_ = new QLabel(QStringLiteral("扇区完成镜像"), this);
  counter_->hide();
  counterLabel_->hide();
  start_ = new QPushButton(QStringLiteral("开始"), this);
  stop_ = new QPushButton(QStringLiteral("停止"), this);
  auto* counterRow = new QHBoxLayout;
  counterRow->addWidget(counter_, 1);
  counterRow->addWidget(counterLabel_);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(start_);
  buttonRow->addWidget(stop_);

  auto* left = new QVBoxLayout;
  left->addWidget(sourceGroup);
  left->addWidget(kindGroup);
  left->addWidget(targetGroup);
  left->addWidget(progress_);
  left->addLayout(counterRow);
  left->addLayout(buttonRow);
  left->addStretch();

  line_ = new QFrame(this);
  line_->setFrameShape(QFrame::VLine);
  line_->setFrameShadow(QFrame::Sunken);
  rows_ = new BadSectorModel(this);
  list_ = new QTableView(this);
  list_->setModel(rows_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 120);
  list_->setMinimumWidth(240);
  line_->hide();
  list_->hide();

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addWidget(line_);
  layout->addWidget(list_, 1);

  // The picker is a child of the dialog but belongs to no layout: it floats over the other
  // controls, and ShowPicker gives it its place.
  picker_ = new QTreeWidget(this);
  picker_->setHeaderHidden(true);
  picker_->setStyleSheet(QStringLiteral("QTreeWidget { background-color: rgb(100, 100, 150); color: white; }"));
  picker_->hide();

  connect(start_, &QPushButton::clicked, this, &CImgDlg::OnStart);
  connect(stop_, &QPushButton::clicked, this, &CImgDlg::OnStop);
  connect(browseFile_, &QPushButton::clicked, this, &CImgDlg::OnBrowseFile);
  connect(browseMap_, &QPushButton::clicked, this, &CImgDlg::OnBrowseMap);
  connect(picker_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { PickItem(item); });
  for (QLineEdit* edit : {source_, targetDisk_}) {
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint&) { ShowPicker(edit); });
  }
  // The filter lets a left click in one of these edits put the picker away; see eventFilter.
  for (QLineEdit* edit : {source_, sourceStart_, targetDisk_, targetStart_, filePath_, mapPath_})
    edit->installEventFilter(this);
  // A text typed by hand names its node the way a picked one does.
  connect(source_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // textEdited fires for typing but not for setText, so names set by SetSourceTexts or PickItem
    // are not split a second time.
    SplitTyped(text, lvmSource_, sourceParent_, sourceItem_);
    RefreshCount();
  });
  connect(targetDisk_, &QLineEdit::textEdited, this,
          [this](const QString& text) { SplitTyped(text, false, targetParent_, targetItem_); });

  // Measured while the line and the bad-sector list are hidden: this is the width ClearList goes
  // back to, so it must come after their hide() calls.
  adjustSize();
  narrowWidth_ = width();
}

CImgDlg::~CImgDlg() = default;

void CImgDlg::Launch(const std::string& parentText, const std::string& itemText, bool lvmSource) {
  // The running copy has its own request, but the source texts and radio buttons would no longer
  // match it, so nothing is changed until it ends.
  if (running_) {
    Notify("等待当前操作完成！", "waiting");
    return;
  }
  lvmSource_ = lvmSource;
  SetSourceTexts(parentText, itemText);
  // A volume of a volume group goes to a file only.
  toDisk_->setEnabled(!lvmSource_);
  // The two radio buttons share a parent and exclude each other, so checking this one clears the
  // disk choice that has just been disabled.
  if (lvmSource_) toFile_->setChecked(true);
  show();
  raise();
  activateWindow();
}

// Keeps the two names apart as well as joined in the edit: parent "Disk 0" and item "C:" show as
// "Disk 0,C:", while an empty parent shows the item alone. lvmSource_ must be set before the call,
// since RefreshCount looks the names up by it.
void CImgDlg::SetSourceTexts(const std::string& parentText, const std::string& itemText) {
  sourceParent_ = parentText;
  sourceItem_ = itemText;
  source_->setText(QString::fromStdString(parentText.empty() ? itemText : parentText + "," + itemText));
  RefreshCount();
}

void CImgDlg::RefreshCount() {
  ImageSource source;
  // An empty item is not looked up at all, and a name that finds nothing gives the count 0. This
  // runs on each edit of the source, so half-typed names are normal here.
  const bool named = !sourceItem_.empty() && ResolveImageSource(lists_, sourceParent_, sourceItem_, lvmSource_, source);
  count_->setText(QString::number(named ? SectorsOf(source.size) : 0));
}

// Tries the text as a whole name, then as a known name followed by a comma, and last cuts it at
// the first comma. With a disk named "a,b.img", the text "a,b.img,C:" gives parent "a,b.img" and
// item "C:"; a plain cut would give "a" and "b.img,C:".
void CImgDlg::SplitTyped(const QString& typed, bool lvm, std::string& parentText, std::string& itemText) const {
  const std::string text = typed.toStdString();
  std::vector<std::string> names;
  if (lvm) {
    for (const auto& volume : lists_.physicalVolumes) names.push_back(volume.deviceName);
  } else {
    for (const auto& disk : lists_.diskSources) names.push_back(disk.displayName());
  }
  // A display name may itself hold a comma (an image path), so the known
  // names are tried before the text is cut at its first comma.
  for (const std::string& name : names) {
    if (text == name) {
      parentText.clear();
      itemText = text;
      return;
    }
  }
  for (const std::string& name : names) {
    // The comma must stand right after the name, so "Disk 1" does not claim the text "Disk 10,C:".
    if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == ',') {
      parentText = name;
      itemText = text.substr(name.size() + 1);
      return;
    }
  }
  const auto comma = text.find(',');
  // For names not in the lists: "X,Y,Z" gives parent "X" and item "Y,Z", and a text without a
  // comma becomes the item with an empty parent.
  parentText = comma == std::string::npos ? std::string() : text.substr(0, comma);
  itemText = comma == std::string::npos ? text : text.substr(comma + 1);
}

void CImgDlg::ShowPicker(QLineEdit* edit) {
  if (running_) return;
  // The tree is rebuilt from lists_ at each opening, so it shows the disks known at that moment.
  picker_->clear();
  for (const auto& disk : lists_.diskSources) {
    auto* top = new QTreeWidgetItem(picker_, {QString::fromStdString(disk.displayName())});
    for (const auto& partition : disk.partitions) {
      auto* child = new QTreeWidgetItem(top, {QString::fromStdString(PartitionText(partition))});
      // The child carries its disk's display name, which PickItem reads back as the parent text;
      // top items carry none.
      child->setData(0, Qt::UserRole, QString::fromStdString(disk.displayName()));
    }
  }
  picker_->expandAll();
  // The picker is positioned in the dialog's coordinates while the edit sits inside a group box,
  // so the edit's lower left corner is mapped first.
  const QPoint below = edit->mapTo(this, QPoint(0, edit->height()));
  picker_->setGeometry(below.x(), below.y(), edit->width(), 4 * edit->height());
  // Remembers which edit asked, since one tree serves both source and target; PickItem does
  // nothing without it.
  pickerFor_ = edit;
  picker_->raise();
  picker_->show();
}

void CImgDlg::HidePicker() {
  picker_->hide();
  pickerFor_ = nullptr;
}

void CImgDlg::PickItem(QTreeWidgetItem* item) {
  if (!item || !pickerFor_) return;
  const std::string parentText = item->parent() ? item->data(0, Qt::UserRole).toString().toStdString() : "";
  const std::string itemText = item->text(0).toStdString();
  if (pickerFor_ == source_) {
    // The picker lists disks and their partitions, none inside LVM.
    lvmSource_ = false;
    // An earlier Launch with an LVM source may have disabled the disk choice; a picked source is
    // never one, so the choice comes back.
    toDisk_->setEnabled(true);
    SetSourceTexts(parentText, itemText);
  } else {
    // The target's names are stored directly because setText does not trigger the split done for
    // typed text.
    targetParent_ = parentText;
    targetItem_ = itemText;
    targetDisk_->setText(QString::fromStdString(parentText.empty() ? itemText : parentText + "," + itemText));
  }
  HidePicker();
}

bool CImgDlg::eventFilter(QObject* watched, QEvent* event) {
  // A right press is let through untouched, as it is the one that opens the picker.
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      picker_->isVisible())
    HidePicker();
  // The click is passed on, so the edit still gets its focus and cursor.
  return QDialog::eventFilter(watched, event);
}

void CImgDlg::OnBrowseFile() {
  // A cancelled dialog returns no path and leaves the edit as it was.
  if (auto path = Dialogs().ChooseSaveFile("镜像文件", kImageFilter, "img"))
    filePath_->setText(QString::fromStdString(*path));
}

void CImgDlg::OnBrowseMap() {
  if (auto path = Dialogs().ChooseSaveFile("映射文件", kMapFilter, "map"))
    mapPath_->setText(QString::fromStdString(*path));
}

// Checks the fields, builds the request, names source and target, and then starts the worker. Each
// refusal before running_ is set returns with the controls still enabled; from there on, every way
// out goes through OnWorkerEnded, which clears running_ and enables them again.
void CImgDlg::OnStart() {
  if (running_) return;
  HidePicker();
  if (source_->text().isEmpty()) return Refuse(kNoSourceText);
  if (count_->text().isEmpty()) return Refuse(kSourceCountText);
  if (sourceStart_->text().isEmpty()) return Refuse(kSourceStartText);
  const bool toDisk = toDisk_->isChecked() && toDisk_->isEnabled();
  if (!toDisk && filePath_->text().isEmpty()) return Refuse(kNoTargetFileText);
  if (toDisk) {
    if (targetDisk_->text().isEmpty()) return Refuse(kNoTargetDiskText);
    if (targetStart_->text().isEmpty()) return Refuse(kTargetStartText);
    // A disk has no place beside it for the map: it is asked for.
    if (mapPath_->text().isEmpty()) {
      const std::optional<std::string> map = Dialogs().ChooseSaveFile("映射文件", kMapFilter, "map");
      // Cancelling the map question drops the start without a message; the other fields stay
      // filled in.
      if (!map) return;
      if (map->empty()) return Refuse(kMapRequiredText);
      mapPath_->setText(QString::fromStdString(*map));
    }
  }

  ImagingRequest request;
  request.sourceParent = sourceParent_;
  request.sourceItem = sourceItem_;
  request.lvmSource = lvmSource_;
  request.toDisk = toDisk;
  if (toDisk) {
    request.targetParent = targetParent_;
    request.targetItem = targetItem_;
  } else {
    request.filePath = filePath_->text().toStdString();
  }
  request.fields.sourceStart = sourceStart_->text().toStdString();
  request.fields.sectorCount = count_->text().toStdString();
  // The start sector edit is checked only for a disk target and may be empty for a file, so a file
  // gets a fixed "0".
  request.fields.targetStart = toDisk ? targetStart_->text().toStdString() : "0";
  request.mapPath = mapPath_->text().toStdString();
  request.resume = resume_->isChecked();
  request.copy.fastFirst = fastFirst_->isChecked();

  running_ = true;
  copyStarted_ = false;
  closeRequested_ = false;
  // A stop left over from the previous copy would end this one at once, so it is cleared before
  // the worker can read it.
  sink_.ResetStop();
  ClearList();
  progress_->setValue(0);
  SetControlsEnabled(false);
  // The source and target are named here, on the interface thread that
  // owns the lists; the worker reads only what they name.
  ImagingEnds ends;
  ImagingOutcome refusal;
  if (!ResolveImaging(lists_, request, ends, refusal)) {
    // No thread exists and busy_ was not raised yet, so the end is handled by a direct call.
    OnWorkerEnded(refusal);
    return;
  }
  // Raised here, before the thread exists, so a close that comes next
  // already waits for it.
  busy_.fetch_add(1);
  // The request is copied and the ends are moved into the thread, which leaves it independent of
  // this function's locals. The lambda is mutable because the ends are moved on once more.
  std::thread([this, request, ends = std::move(ends)]() mutable {
    // Bound while the dialog surely exists, so that the final decrement does not go through
    // `this`.
    std::atomic<int>& busy = busy_;
    Listener listener(*this);
    const auto confirm = [] {
      bool confirmed = false;
      // The question is asked on the interface thread while the worker waits; the answer stays
      // false unless the user confirms.
      SendToInterface([&] { confirmed = Dialogs().ConfirmDiskWrite(); });
      return confirmed;
    };
    const ImagingOutcome outcome = RunResolvedImaging(std::move(ends), request, listener, sink_, confirm);
    // Only a copy that handled every sector of its window is done.
    if (outcome.end == ImagingEnd::kComplete) Notify(kImageDoneText, "");
    SendToInterface([&] { OnWorkerEnded(outcome); });
    busy.fetch_sub(1);  // the dialog may go from here on
  }).detach();
}

void CImgDlg::OnStop() {
  // Only asks: the worker ends in its own time, and the controls stay disabled until OnWorkerEnded
  // runs.
  if (running_) sink_.RequestStop();
}

// stop_ is left out on purpose so that it can be pressed during a copy. toDisk_ is handled apart,
// because an LVM source keeps it disabled even when the rest is enabled.
void CImgDlg::SetControlsEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{source_, sourceStart_, toFile_, targetDisk_, targetStart_, filePath_,
                                       browseFile_, mapPath_, browseMap_, resume_, fastFirst_, start_})
    control->setEnabled(enabled);
  toDisk_->setEnabled(enabled && !lvmSource_);
}

void CImgDlg::ClearList() {
  rows_->Clear();
  // isVisible is false for children of a hidden dialog, so callers must clear the list before
  // hiding or the dialog would keep its wide size.
  if (list_->isVisible() || line_->isVisible()) {
    line_->hide();
    list_->hide();
    resize(narrowWidth_, height());
  }
}

void CImgDlg::OnCopyStarted(std::uint64_t windowSectors) {
  copyStarted_ = true;
  // Rounded up: a window of two and a half steps gets 3, and one smaller than a step gets 1 rather
  // than 0. The cap keeps the count within the bar's int range.
  const std::uint64_t steps = (windowSectors + kSectorsPerStep - 1) / kSectorsPerStep;
  progress_->setRange(0, static_cast<int>(std::min<std::uint64_t>(steps, INT32_MAX)));
  progress_->setValue(0);
  counter_->setText(QStringLiteral("0"));
  counter_->show();
  counterLabel_->show();
}

void CImgDlg::OnBadSectors(const std::vector<std::uint64_t>& sectors) {
  if (sectors.empty()) return;
  if (rows_->rowCount() == 0) {
    // The first bad sector widens the dialog to show the list.
    line_->show();
    list_->show();
    // A dialog the user has made wider keeps its extra width: with narrowWidth_ 500 and a width of
    // 600, the list's 240 and the line are added to 600. This must be tested before Append, while
    // the row count is still 0.
    resize(std::max(width(), narrowWidth_) + list_->minimumWidth() + line_->sizeHint().width(), height());
  }
  rows_->Append(sectors);
}

void CImgDlg::OnSectorsHandled(std::uint64_t sectors) {
  const std::uint64_t steps = sectors / kSectorsPerStep;
  // QProgressBar ignores a value above its maximum, so the step is capped at it.
  progress_->setValue(
      static_cast<int>(std::min<std::uint64_t>(steps, static_cast<std::uint64_t>(progress_->maximum()))));
  counter_->setText(QString::number(sectors));
  emit Progressed(sectors);
}

void CImgDlg::OnWorkerEnded(const ImagingOutcome& outcome) {
  outcome_ = outcome;
  // Cleared first, so that the dialog counts as idle for the slots of Finished and for a Launch
  // that follows.
  running_ = false;
  SetControlsEnabled(true);
  if (outcome.end == ImagingEnd::kStopped) progress_->setValue(0);
  // A copy that ran closes the dialog, unless its bad-sector list has rows
  // to read or its target failed (another one is to be chosen); refusals
  // leave it open to correct a field.
  const bool ran = outcome.end == ImagingEnd::kComplete || outcome.end == ImagingEnd::kStopped;
  // A close asked for during the copy is carried out here, whatever the outcome and even with bad
  // sectors listed.
  if (closeRequested_ || (ran && rows_->rowCount() == 0)) {
    HidePicker();
    ClearList();
    hide();
  }
  closeRequested_ = false;
  // Emitted last, when outcome_, the controls and the visibility are final.
  emit Finished();
}

QString CImgDlg::CounterText() const { return counter_->text(); }
// isHidden tells whether the label itself was hidden, so the answer does not depend on the dialog
// being on screen.
bool CImgDlg::CounterShown() const { return !counter_->isHidden(); }

void CImgDlg::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The worker ends after its chunk or sector and closes the dialog.
    sink_.RequestStop();
    closeRequested_ = true;
    // The window has to outlive the worker, which still sends messages to it; OnWorkerEnded hides
    // it later.
    event->ignore();
    return;
  }
  HidePicker();
  ClearList();
  event->accept();
}

// Reached by Escape, which does not pass through closeEvent, so the same wait for the worker is
// needed here.
void CImgDlg::reject() {
  if (running_) {
    sink_.RequestStop();
    closeRequested_ = true;
    return;
  }
  HidePicker();
  ClearList();
  QDialog::reject();
}

}  // namespace ferrox
