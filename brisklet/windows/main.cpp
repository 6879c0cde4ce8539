// Brisklet: copies chosen intersection parameters from one diagram file into
// another. One window; no command line.
#include <QApplication>

#include "brisklet/windows/TransferDgmForm.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "platform/widgets/QtMessageSink.h"
#include "triplog/TripLogCollection.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brisklet"));
  QApplication::setApplicationDisplayName(QStringLiteral("Brisklet"));
  setApplicationTitle(QStringLiteral("Brisklet"));
  QtMessageSink sink;
  setMessageSink(&sink);
  // The target's annotations and trip logs are read and written back with it.
  InstallAnnotations();
  InstallTripLogFiles();

  int rc = 0;
  {
    TTransferDgmForm form;
    // Cancel or the close box ends the program.
    QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
    form.show();
    rc = app.exec();
  }
  setMessageSink(nullptr);
  return rc;
}
