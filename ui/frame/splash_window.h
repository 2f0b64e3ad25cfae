#pragma once

#include <QPixmap>
#include <QWidget>

namespace ferrox {

// The borderless window "Ferrox" shown while the drives are enumerated.
class CSplashWindow : public QWidget {
  Q_OBJECT
 public:
  CSplashWindow();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

}  // namespace ferrox
