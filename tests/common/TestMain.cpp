// Test entry point: pins the environment so that no test depends on the
// machine, and gives every test process its own settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTimeZone>

#include "TestSupport.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  if (qgetenv("TZ").isEmpty()) qputenv("TZ", "UTC");
  qputenv("LC_ALL", "C.UTF-8");
  // Qt wants a private runtime folder; CI runs have none.
  if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) qputenv("XDG_RUNTIME_DIR", testsupport::tempRoot().toUtf8());
  // Never the user's configuration: a fresh file in this process's temp folder.
  qputenv("CORVANTA_SETTINGS", (testsupport::tempRoot() + "/Corvanta.reg").toUtf8());
  // Nor the user's documents folder (files saved without a document go there).
  const QString config = testsupport::tempRoot() + "/config";
  QDir().mkpath(config);
  testsupport::writeFile(config + "/user-dirs.dirs",
                         "XDG_DOCUMENTS_DIR=\"" + (testsupport::tempRoot() + "/Documents").toUtf8() + "\"\n");
  qputenv("XDG_CONFIG_HOME", config.toUtf8());
  // Nor the desktop's recent-documents list, which opening a file feeds.
  qputenv("XDG_DATA_HOME", (testsupport::tempRoot() + "/data").toUtf8());
  QLocale::setDefault(QLocale::c());
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvanta"));
  return RUN_ALL_TESTS();
}
