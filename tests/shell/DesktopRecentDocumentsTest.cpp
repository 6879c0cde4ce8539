#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "appbase/DebugLog.h"
#include "platform/RecentDocuments.h"

// Opening a document through the main window lists it on the desktop's
// recent-documents list, under this program.
TEST(DesktopRecentDocuments, OpeningADocumentListsIt) {
  ResetForMainWindowTest();
  QTemporaryDir dir;
  const QByteArray previous = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  StartOnSample(dir, QSize(1000, 700), startup, form);
  startup.reset();
  qputenv("XDG_DATA_HOME", previous);
  ASSERT_FALSE(HasFatalFailure());

  QFile list(dir.filePath(QStringLiteral("data/recently-used.xbel")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QByteArray text = list.readAll();
  const QByteArray href = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Sample.Dgm"))).toEncoded();
  EXPECT_TRUE(text.contains("href=\"" + href + "\"")) << text.constData();
  EXPECT_TRUE(text.contains("name=\"Corvanta\"")) << text.constData();
  EXPECT_TRUE(text.contains("application/x-corvanta-diagram"));
}

// A recent-documents list that cannot be written costs the desktop its
// entry, nothing more: no diagnostic log is begun without a tracing switch;
// with one the failure is logged.
TEST(DesktopRecentDocuments, AnUnwritableListIsLoggedOnlyWhileTracing) {
  for (bool tracing : {false, true}) {
    SCOPED_TRACE(tracing);
    ResetForMainWindowTest();
    QTemporaryDir dir;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());  // where the diagnostic log would go
    ResetDebugLogRun();
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // A file where the list's folder should be.
    QFile blocker(dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data/inner"))));
    std::unique_ptr<CorvantaStartup> startup;
    TCorvantaMainForm* form = nullptr;
    StartOnSample(dir, QSize(1000, 700), startup, form);
    LoggingStartup = tracing;
    if (!HasFatalFailure()) EXPECT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    LoggingStartup = false;
    startup.reset();
    qputenv("XDG_DATA_HOME", previous);
    const QString logPath = DebugLogPath();
    QFile log(dir.filePath(QString::fromLatin1(kDebugLogFileName)));
    const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    QDir::setCurrent(previousDir);
    ResetDebugLogRun();
    ASSERT_FALSE(HasFatalFailure());
    if (tracing) {
      EXPECT_TRUE(logged.contains(QStringLiteral("recently-used.xbel"))) << logged.toStdString();
    } else {
      EXPECT_EQ(logPath, QString());
      EXPECT_FALSE(log.exists());
    }
  }
}
