#include <QApplication>

#include "platform/QtMessageSink.h"
#include "shell/StartupTrace.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvanta"));
  QtMessageSink sink;
  setMessageSink(&sink);

  CorvantaStartup startup = StartCorvanta(QCoreApplication::arguments());
  startup.MainForm->show();
  const int rc = app.exec();

  startup.MainForm.reset();
  setMessageSink(nullptr);
  return rc;
}
