#pragma once

#include <QString>
#include <QColor>
#include <QWidget>
#include <cstdint>

namespace ferrox {

// A progress bar with 64-bit range that paints its percentage ("%d%%")
// centred across the bar. It repaints only when the filled length or the
// percentage changes.
// The colour of the bar's part beyond its position.
inline const QColor kRestColor{100, 150, 200};

// `preferred` when it stands out from `background`, else black or white,
// whichever does.
QColor TextColorOver(const QColor& background, const QColor& preferred);

class TextProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit TextProgressBar(QWidget* parent = nullptr);

  void SetRange(std::uint64_t upper);
  void SetStep(std::uint64_t step) { step_ = step; }
  void SetPosition(std::uint64_t position);
  // Advances by one step; back to 0 when that would pass the upper end.
  void StepIt();

  std::uint64_t upper() const { return upper_; }
  std::uint64_t position() const { return position_; }
  std::uint64_t step() const { return step_; }
  // "" when the upper end is 0 (nothing is painted then).
  QString PercentText() const;

  QSize sizeHint() const override { return {300, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int FilledWidth() const;
  int Percent() const;
  void RepaintIfChanged();

  std::uint64_t upper_ = 100;
  std::uint64_t position_ = 0;
  std::uint64_t step_ = 1;
  int paintedWidth_ = -1;
  int paintedPercent_ = -1;
};

}  // namespace ferrox
