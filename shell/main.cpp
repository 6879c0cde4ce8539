#include <QApplication>

#include "platform/widgets/QtMessageSink.h"
#include "shell/StartupTrace.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvanta"));
  QtMessageSink sink;
  setMessageSink(&sink);

  int rc = 0;
  {
    CorvantaStartup startup = StartCorvanta(QCoreApplication::arguments());
    ShowCorvanta(startup);
    rc = RunMessageLoop(app);
  }  // the program's objects go in the reverse order of their creation

  setMessageSink(nullptr);
  return rc;
}
