/*
 * Draws the start-up picture once, in the constructor, and lets paintEvent copy the finished
 * pixmap on each repaint.
 */
#include "ui/frame/splash_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace ferrox {

CSplashWindow::CSplashWindow()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), picture_(480, 300) {
  setWindowTitle(QStringLiteral("Ferrox"));
  setCursor(Qt::UpArrowCursor);
  QPainter painter(&picture_);
  painter.fillRect(picture_.rect(), QColor(100, 150, 200));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(26);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 90, 480, 60), Qt::AlignCenter, QStringLiteral("FerroxForLinux"));
  font.setPointSize(12);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(0, 170, 480, 30), Qt::AlignCenter, QStringLiteral("正在读取磁盘信息..."));
  // Drawing must end before the pixmap is used as a source.
  painter.end();
  setFixedSize(picture_.size());
  // Needs the fixed size set above: on a 1920x1080 screen at the origin, (959, 539) minus (239,
  // 149) puts the corner at (720, 390).
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

void CSplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

}  // namespace ferrox
