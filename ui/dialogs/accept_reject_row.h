#pragma once

class QDialog;
class QLayout;
class QPushButton;

namespace ferrox {

// The row of a dialog's two answers, right-aligned: `ok` accepts the
// dialog and `cancel` rejects it.
QLayout* AcceptRejectRow(QDialog* dialog, QPushButton* ok, QPushButton* cancel);

}  // namespace ferrox
