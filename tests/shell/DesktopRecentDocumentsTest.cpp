#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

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
