#pragma once

#include <QDialog>
#include <QString>

#include "storage/progress_sink.h"

class QLabel;
class QPushButton;

namespace ferrox {

class TextProgressBar;

// The progress dialog of one kind of operation (dialog "进度条"). It owns
// the operation's ProgressSink and receives the three progress messages;
// workers call them from their own thread and wait until the dialog has
// handled each one. The dialog object lives as long as its view; its
// "window" is open from a launch until the worker or finisher closes it.
class CMyProgressDlg : public QDialog, public ProgressWindow {
  Q_OBJECT
 public:
  explicit CMyProgressDlg(QWidget* owner = nullptr);

  ProgressSink& sink() { return sink_; }

  // Launch step: when no window is open, shows the dialog with `title`,
  // clears the stop flag and marks the window open.
  void OpenForOperation(const QString& title);
  bool IsOpen() const { return open_; }

  // ProgressWindow: WM_PROGRESS_BEGIN, WM_PROGRESS_STEP, WM_PROGRESS_POS.
  void Begin(std::uint64_t range, std::uint64_t step) override;
  void Step() override;
  void SetPosition(std::uint64_t position) override;
  // WM_CLOSE from a worker or finisher: the window goes away, so that the
  // next launch opens it again.
  void CloseFromWorker();

  // The Stop button.
  void OnStop();

  QString StatusText() const;
  QString DotsText() const;
  const TextProgressBar& bar() const { return *bar_; }
  QPushButton* stopButton() const { return stop_; }

  // The dot counter shared by every progress dialog.
  static int dotCounter();
  static void ResetDotCounter();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void AdvanceDots();

  ProgressSink sink_{this};
  TextProgressBar* bar_;
  QPushButton* stop_;
  QLabel* status_;
  QLabel* dots_;
  bool open_ = false;
  bool closingFromWorker_ = false;
};

}  // namespace ferrox
