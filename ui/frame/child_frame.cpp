/*
 * Sets a tree view and a list view side by side in a splitter and links them to each other, so
 * that each pane can reach its partner.
 */
#include "ui/frame/child_frame.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace ferrox {

CChildFrame::CChildFrame(CMainFrame& frame, ViewKind kind, const std::string& title, QWidget* parent)
    : QWidget(parent), kind_(kind), title_(title) {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  left_ = new CLeftTopView(frame, kind, splitter_);
  right_ = new CRightTopView(kind, splitter_);
  splitter_->addWidget(left_);
  splitter_->addWidget(right_);
  // Makes the right pane take the extra width when the window grows.
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({500, 100});
  left_->tree().SetRightPane(right_);
  right_->list().SetLeftTree(&left_->tree());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
}

}  // namespace ferrox
