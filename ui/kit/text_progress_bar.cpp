/*
 * Draws progress as a filled part, a rest part and a centred percentage. The setters keep
 * position_ between 0 and upper_, then ask for a repaint only if the picture would differ from the
 * one paintEvent last recorded.
 */
#include "ui/kit/text_progress_bar.h"

#include <QPainter>
#include <cmath>

namespace ferrox {

TextProgressBar::TextProgressBar(QWidget* parent) : QWidget(parent) { setMinimumHeight(20); }

void TextProgressBar::SetRange(std::uint64_t upper) {
  upper_ = upper;
  position_ = 0;
  RepaintIfChanged();
}

// A position beyond the range goes to 0, not to the upper end: with upper_ 100, 101 becomes 0.
void TextProgressBar::SetPosition(std::uint64_t position) {
  position_ = position > upper_ ? 0 : position;
  RepaintIfChanged();
}

QColor TextColorOver(const QColor& background, const QColor& preferred) {
  const auto luminance = [](const QColor& color) {
    return 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
  };
  // Example: the rest colour has a luminance of about 0.55, so white (1.0) differs by 0.45 and is
  // kept, while a grey of 0.94 differs by 0.39 and gives way to black.
  const double contrast = std::abs(luminance(preferred) - luminance(background));
  if (contrast >= 0.4) return preferred;
  return luminance(background) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

void TextProgressBar::StepIt() {
  // Compared without adding, so a huge step cannot wrap around.
  position_ = step_ > upper_ || position_ > upper_ - step_ ? 0 : position_ + step_;
  RepaintIfChanged();
}

int TextProgressBar::Percent() const {
  if (upper_ == 0) return 0;
  // The product needs 128 bits because position_ can use all 64. Division rounds down, so 100
  // appears only when position_ equals upper_.
  return static_cast<int>(static_cast<unsigned __int128>(position_) * 100 / upper_);
}

int TextProgressBar::FilledWidth() const {
  if (upper_ == 0) return 0;
  return static_cast<int>(static_cast<unsigned __int128>(position_) * static_cast<unsigned>(width()) / upper_);
}

QString TextProgressBar::PercentText() const {
  if (upper_ == 0) return {};
  return QString::asprintf("%d%%", Percent());
}

void TextProgressBar::RepaintIfChanged() {
  if (FilledWidth() == paintedWidth_ && Percent() == paintedPercent_) return;
  update();
}

// FilledWidth is never -1, so the next RepaintIfChanged is certain to call update.
void TextProgressBar::resizeEvent(QResizeEvent*) { paintedWidth_ = -1; }

void TextProgressBar::paintEvent(QPaintEvent*) {
  // Recorded before the early return, so an empty range also counts as painted.
  paintedWidth_ = FilledWidth();
  paintedPercent_ = Percent();
  if (upper_ == 0) return;
  QPainter painter(this);
  const QRect all = rect();
  const QRect filled(0, 0, paintedWidth_, height());
  const QRect rest(paintedWidth_, 0, width() - paintedWidth_, height());
  const QColor highlight = palette().color(QPalette::Highlight);
  const QColor window = palette().color(QPalette::Window);
  painter.fillRect(filled, highlight);
  painter.fillRect(rest, kRestColor);
  const QString text = PercentText();
  // Each part of the text in a colour that stands out from the part of the
  // bar under it (the highlight colour on the rest's blue could not be read).
  painter.setClipRect(filled);
  painter.setPen(TextColorOver(highlight, window));
  painter.drawText(all, Qt::AlignCenter, text);
  painter.setClipRect(rest);
  painter.setPen(TextColorOver(kRestColor, window));
  painter.drawText(all, Qt::AlignCenter, text);
}

}  // namespace ferrox
