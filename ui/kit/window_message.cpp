/*
 * Runs a call on the application object's thread, directly when already there, because a blocking
 * queued call to one's own thread would deadlock.
 */
#include "ui/kit/window_message.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace ferrox {

bool OnInterfaceThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void SendToInterface(const std::function<void()>& message) {
  if (OnInterfaceThread()) {
    message();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&message] { message(); }, Qt::BlockingQueuedConnection);
}

}  // namespace ferrox
