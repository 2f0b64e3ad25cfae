#include "ui/kit/progress_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/text_progress_bar.h"
#include "ui/kit/window_message.h"

namespace ferrox {
namespace {

// Touched only on the interface thread.
int sharedDots = 1;

}  // namespace

CMyProgressDlg::CMyProgressDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("进度条"));
  setModal(false);
  bar_ = new TextProgressBar(this);
  stop_ = new QPushButton(QStringLiteral("停止"), this);
  status_ = new QLabel(this);
  status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  dots_ = new QLabel(this);
  dots_->setMinimumWidth(40);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addWidget(dots_);
  row->addWidget(status_, 1);
  row->addWidget(stop_);
  layout->addLayout(row);
  resize(420, 100);
  // The dialog never takes the focus from the window the user works in, and
  // no key presses Stop: only a click on the button stops the operation.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  stop_->setFocusPolicy(Qt::NoFocus);
  stop_->setAutoDefault(false);
  stop_->setDefault(false);
  connect(stop_, &QPushButton::clicked, this, &CMyProgressDlg::OnStop);
}

void CMyProgressDlg::OpenForOperation(const QString& title) {
  if (open_) return;
  setWindowTitle(title);
  status_->clear();
  dots_->clear();
  bar_->SetRange(100);
  bar_->SetStep(1);
  sink_.ResetStop();
  open_ = true;
  if (QWidget* owner = parentWidget()) {
    const QPoint centre = owner->mapToGlobal(owner->rect().center());
    move(centre - QPoint(width() / 2, height() / 2));
  }
  show();
}

void CMyProgressDlg::Begin(std::uint64_t range, std::uint64_t step) {
  SendToInterface([&] {
    status_->setText(QStringLiteral("正在") + windowTitle());
    bar_->SetRange(range);
    bar_->SetStep(step);
  });
}

void CMyProgressDlg::Step() {
  SendToInterface([&] {
    bar_->StepIt();
    AdvanceDots();
  });
}

void CMyProgressDlg::SetPosition(std::uint64_t position) {
  SendToInterface([&] {
    bar_->SetPosition(position);
    AdvanceDots();
  });
}

void CMyProgressDlg::CloseFromWorker() {
  SendToInterface([&] {
    open_ = false;
    closingFromWorker_ = true;
    close();
    closingFromWorker_ = false;
  });
}

void CMyProgressDlg::OnStop() {
  sink_.RequestStop();
  status_->setText(QStringLiteral("正在分析文件，请稍后!"));
}

void CMyProgressDlg::closeEvent(QCloseEvent* event) {
  if (!closingFromWorker_) {
    // The close area asks the operation to stop; the window stays open (but
    // hidden) until the worker closes it.
    sink_.RequestStop();
  }
  event->accept();
}

void CMyProgressDlg::keyPressEvent(QKeyEvent* event) {
  // Return, Enter and Esc would press the default button or reject the
  // dialog, which stops the operation.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CMyProgressDlg::reject() {
  sink_.RequestStop();
  hide();
}

void CMyProgressDlg::AdvanceDots() {
  if (sharedDots >= 7) {
    sharedDots = 1;
    return;
  }
  dots_->setText(QString(sharedDots, QLatin1Char('.')));
  ++sharedDots;
}

QString CMyProgressDlg::StatusText() const { return status_->text(); }
QString CMyProgressDlg::DotsText() const { return dots_->text(); }
int CMyProgressDlg::dotCounter() { return sharedDots; }
void CMyProgressDlg::ResetDotCounter() { sharedDots = 1; }

}  // namespace ferrox
