#include "ui/frame/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/splash_window.h"
#include "ui/kit/ui_notifier.h"
#include "volumes/source_open.h"

namespace ferrox {

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

namespace {

// Runs the drive enumeration on a worker while the interface thread keeps
// painting the splash (and shows any message the enumeration raises).
// The lists are the worker's until it has been joined; nothing else reads
// them meanwhile.
void EnumerateDrivesBehindSplash(SourceLists& lists) {
  CSplashWindow splash;
  splash.show();
  QCoreApplication::processEvents();
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread worker([&] {
    EnumerateDrives(lists);
    done.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  if (!done.load()) loop.exec();
  worker.join();
}

}  // namespace

int RunApplication(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList images = QCoreApplication::arguments();
  images.removeFirst();
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
  QCoreApplication::setApplicationName(QStringLiteral("FerroxForLinux"));
  ScopedUiNotifier notifier;
  InstallExtVolumeSessions();

  // The program's sources: owned here, shown and read by the frame's views.
  SourceLists lists;
  EnumerateDrivesBehindSplash(lists);
  CMainFrame frame(lists);
  // Placed before it is shown, so the position is the program's own and not
  // the window manager's choice.
  frame.ApplyWindowPosition(QCoreApplication::applicationDirPath().toStdString());
  frame.show();
  for (const QString& image : images) frame.OpenImagePath(image.toStdString());
  return app.exec();
}

}  // namespace ferrox
