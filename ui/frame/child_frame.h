#pragma once

#include <QWidget>
#include <string>

#include "ui/frame/panes.h"

class QSplitter;

namespace ferrox {

// One document: a title and a splitter of one row and two columns, the
// CLeftTopView on the left and the CRightTopView on the right.
class CChildFrame : public QWidget {
  Q_OBJECT
 public:
  CChildFrame(CMainFrame& frame, ViewKind kind, const std::string& title, QWidget* parent = nullptr);

  ViewKind kind() const { return kind_; }
  const std::string& title() const { return title_; }
  CLeftTopView& leftView() { return *left_; }
  CRightTopView& rightView() { return *right_; }
  CLeftTree& tree() { return left_->tree(); }
  CRightList& list() { return right_->list(); }

 private:
  ViewKind kind_;
  std::string title_;
  QSplitter* splitter_;
  CLeftTopView* left_;
  CRightTopView* right_;
};

}  // namespace ferrox
