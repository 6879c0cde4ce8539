#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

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

// The desktop's list is shared by every program. One that declares a name
// space whose URI holds an escaped ampersand reads as XML after the program
// opened a document twice: the root as it was, the other program's entry
// kept, the document listed once.
TEST(DesktopRecentDocuments, AListWithAnEscapedNameSpaceStaysReadable) {
  ResetForMainWindowTest();
  QTemporaryDir dir;
  const QByteArray previous = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
  QFile list(dir.filePath(QStringLiteral("data/recently-used.xbel")));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info" xmlns:x="http://example.com/ns?a=1&amp;b=2">
  <bookmark href="file:///home/u/notes.txt" added="2025-01-01T00:00:00.000000Z" modified="2025-01-01T00:00:00.000000Z" visited="2025-01-01T00:00:00.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="gedit" exec="&apos;gedit %u&apos;" modified="2025-01-01T00:00:00.000000Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)");
  list.close();
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  StartOnSample(dir, QSize(1000, 700), startup, form);
  if (!HasFatalFailure()) EXPECT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  startup.reset();
  qputenv("XDG_DATA_HOME", previous);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QByteArray text = list.readAll();
  const QString ours = QString::fromUtf8(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Sample.Dgm"))).toEncoded());
  QXmlStreamReader r(text);
  QStringList hrefs;
  QString rootNameSpace;
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement()) continue;
    if (r.name() == QLatin1String("xbel"))
      for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
        if (d.prefix() == QLatin1String("x")) rootNameSpace = d.namespaceUri().toString();
    if (r.name() == QLatin1String("bookmark") && r.namespaceUri().isEmpty())
      hrefs << r.attributes().value(QStringLiteral("href")).toString();
  }
  ASSERT_FALSE(r.hasError()) << r.errorString().toStdString() << "\n" << text.constData();
  EXPECT_EQ(rootNameSpace, QStringLiteral("http://example.com/ns?a=1&b=2"));
  EXPECT_TRUE(text.contains("xmlns:x=\"http://example.com/ns?a=1&amp;b=2\"")) << text.constData();
  EXPECT_EQ(hrefs, (QStringList{QStringLiteral("file:///home/u/notes.txt"), ours}));
  EXPECT_TRUE(text.contains("name=\"gedit\"")) << text.constData();
}

// The desktop's list is any program's to write. One nested thousands of
// levels deep is left as it is when a document is opened (at start and by
// File > Open), and one of many entries nested as deep as a list may be is
// written back no larger than it was read and the document's entry: never
// indented afresh level by level, which made a 26 KB list of 2,000 levels
// 16 MB and one of 16,000 levels gigabytes.
TEST(DesktopRecentDocuments, WhatIsWrittenGrowsOnlyByTheDocumentsEntry) {
  ResetForMainWindowTest();
  QTemporaryDir dir;
  const QByteArray previous = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
  const QString listFile = dir.filePath(QStringLiteral("data/recently-used.xbel"));
  auto writeList = [&](const QByteArray& bytes) {
    QFile f(listFile);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  auto readList = [&] {
    QFile f(listFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray head = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"><bookmark href="file:///home/u/a.txt">)";
  const QByteArray deepest = head + QByteArray("<info>").repeated(2000) + QByteArray("</info>").repeated(2000) +
                             "</bookmark></xbel>\n";
  ASSERT_TRUE(writeList(deepest));

  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  StartOnSample(dir, QSize(1000, 700), startup, form);
  if (!HasFatalFailure()) {
    EXPECT_EQ(readList(), deepest);

    // 300 entries of another program, each nested 40 levels, unindented.
    QByteArray many = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0">)";
    for (int i = 0; i < 300; ++i)
      many += QByteArray(R"(<bookmark href="file:///home/u/)") + QByteArray::number(i) + R"(.txt">)" +
              QByteArray("<info>").repeated(38) + QByteArray("</info>").repeated(38) + "</bookmark>";
    many += "</xbel>\n";
    ASSERT_TRUE(writeList(many));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    const QByteArray after = readList();
    EXPECT_LT(after.size(), many.size() + 1024) << after.size();
    EXPECT_EQ(after.count("<bookmark "), 301);
    const QByteArray href = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Sample.Dgm"))).toEncoded();
    EXPECT_EQ(after.count("href=\"" + href + "\""), 1);
  }
  startup.reset();
  qputenv("XDG_DATA_HOME", previous);
}
