// File > Save As through the real main window with each file type of the
// Save dialog and a name typed without extension: the file written carries
// the chosen type's extension and holds that type; only a diagram file
// renames the document. Once with a dialog that hands the name over as
// typed, once with the program's own Qt dialog driven as a user would.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <deque>
#include <functional>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "documents/FileOldDiagram.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SaveFileDialogDriver.h"

namespace {

// Hands the Save dialog's answer over as typed: the name, no extension
// added, and the type.
using TypedNameChooser = QueuedFileChooser;

// The kind and version the content of a file shows.
std::pair<FileTypeIndex, int> contentKind(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {OtherFile, -1};
  uint16_t version = 0;
  FileTypeIndex kind = OtherFile;
  DetermineFileType(f, file, version, kind);
  return {kind, int(version)};
}

struct SaveAsType {
  int typeIndex;
  const char* extension;
  bool renamesDocument;
  std::function<bool(const QString& file, const QByteArray& bytes)> holdsType;
};

bool isDiagramFile(const QString& file, int version) {
  return contentKind(file) == std::pair<FileTypeIndex, int>{DgmFile, version};
}

const std::vector<SaveAsType>& saveAsTypes() {
  static const std::vector<SaveAsType> types = {
      {1, "Bmp", false, [](const QString&, const QByteArray& b) { return b.startsWith("BM"); }},
      {2, "Dgm", true,
       [](const QString& f, const QByteArray& b) { return IsDiagramFileV14Header(b) && isDiagramFile(f, 14); }},
      {3, "EMF", false, [](const QString&, const QByteArray& b) { return b.mid(40, 4) == " EMF"; }},
      {4, "PNG", false, [](const QString&, const QByteArray& b) { return b.startsWith("\x89PNG\r\n\x1a\n"); }},
      {5, "Dgm", true,
       [](const QString& f, const QByteArray& b) { return b.left(12) == OldDiagramMagic(13) && isDiagramFile(f, 13); }},
      {6, "Dgm", true,
       [](const QString& f, const QByteArray& b) { return b.left(12) == OldDiagramMagic(12) && isDiagramFile(f, 12); }},
      {7, "Dgm", true,
       [](const QString& f, const QByteArray& b) { return b.left(12) == OldDiagramMagic(11) && isDiagramFile(f, 11); }},
      {8, "Dgm", true,
       [](const QString& f, const QByteArray& b) { return b.left(12) == OldDiagramMagic(10) && isDiagramFile(f, 10); }},
      {9, "DgT", false, [](const QString& f, const QByteArray&) { return contentKind(f).first == DgTFile; }},
      {10, "DgT", false, [](const QString& f, const QByteArray&) { return contentKind(f).first == DgTFile; }},
      {11, "CSV", false, [](const QString& f, const QByteArray&) { return contentKind(f).first == NewUTDFFile; }},
      // A table of the intersections' positions: latitude, longitude, ID.
      {12, "Txt", false,
       [](const QString&, const QByteArray& b) {
         return b.startsWith("42.0000000,-88.0000000,ID:103,Main Street | Lakeshore Boulevard\r\n");
       }},
      {13, "gpx", false, [](const QString&, const QByteArray& b) { return b.contains("<gpx"); }},
      {14, "kml", false, [](const QString&, const QByteArray& b) { return b.contains("<kml"); }},
      {15, "shp", false,
       [](const QString&, const QByteArray& b) { return b.startsWith(QByteArray::fromHex("0000270a")); }},
  };
  return types;
}

class SaveAsFileTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    SetFileChooser(&chooser);
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  }
  void TearDown() override {
    startup.reset();
    SetFileChooser(nullptr);
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }

  QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  QString shown() const { return rec.asked.empty() ? QString() : rec.asked.back().text; }

  // Checks what one Save As under `base` with type t left behind.
  void expectWritten(const SaveAsType& t, const QString& base, const QString& documentBefore) {
    const QString written = path(base + QLatin1Char('.') + QLatin1String(t.extension));
    ASSERT_TRUE(QFile::exists(written)) << shown().toStdString();
    EXPECT_TRUE(rec.asked.empty()) << shown().toStdString();
    EXPECT_TRUE(t.holdsType(written, testsupport::readFile(written)));
    EXPECT_FALSE(QFile::exists(path(base)));
    if (QLatin1String(t.extension) != QLatin1String("Dgm")) EXPECT_FALSE(QFile::exists(path(base + ".Dgm")));
    EXPECT_EQ(Doc().DocumentFileName, t.renamesDocument ? written : documentBefore);
  }

  QTemporaryDir dir;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  TypedNameChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

TEST_F(SaveAsFileTypes, ANameWithoutExtensionGetsTheChosenTypesExtension) {
  QAction* saveAs = form->findChild<QAction*>(QStringLiteral("FileSaveAs"));
  ASSERT_TRUE(saveAs);
  ASSERT_EQ(saveAsTypes().size(), size_t(SaveDialogFilters().size()));
  for (const SaveAsType& t : saveAsTypes()) {
    SCOPED_TRACE(t.typeIndex);
    const QString base = QStringLiteral("Plan %1").arg(t.typeIndex);
    const QString before = Doc().DocumentFileName;
    rec.asked.clear();
    chooser.answers = {{path(base), t.typeIndex}};
    saveAs->trigger();
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(expectWritten(t, base, before));
  }
  // A name whose extension means nothing to the program is a name without
  // one; a known extension is kept whatever the type.
  rec.asked.clear();
  const QString before = Doc().DocumentFileName;
  chooser.answers = {{path(QStringLiteral("Main St. North")), 4}, {path(QStringLiteral("Kept.Bmp")), 4}};
  saveAs->trigger();
  saveAs->trigger();
  EXPECT_TRUE(testsupport::readFile(path(QStringLiteral("Main St. North.PNG"))).startsWith("\x89PNG"));
  EXPECT_TRUE(testsupport::readFile(path(QStringLiteral("Kept.Bmp"))).startsWith("BM"));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("Main St. North"))));
  EXPECT_EQ(Doc().DocumentFileName, before);
}

TEST_F(SaveAsFileTypes, TheSaveDialogAddsTheExtensionOfTheTypeChosenInIt) {
  SetFileChooser(nullptr);  // the program's own dialog
  QAction* saveAs = form->findChild<QAction*>(QStringLiteral("FileSaveAs"));
  ASSERT_TRUE(saveAs);
  const QStringList filters = SaveDialogFilters();
  for (const SaveAsType& t : saveAsTypes()) {
    SCOPED_TRACE(t.typeIndex);
    const QString base = QStringLiteral("Typed %1").arg(t.typeIndex);
    const QString before = Doc().DocumentFileName;
    rec.asked.clear();
    SaveFileDialogDriver user{filters[t.typeIndex - 1], base};
    const auto driving = user.start();
    saveAs->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(user.answered);
    ASSERT_TRUE(user.asked.isEmpty()) << user.asked.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectWritten(t, base, before));
  }
}

// The Open dialog starts on one type that shows every file it can open:
// each pattern of the other types is in it, and a file of each shows.
TEST_F(SaveAsFileTypes, TheOpenDialogStartsOnAllSupportedFiles) {
  SetFileChooser(nullptr);  // the program's own dialog
  QAction* open = form->findChild<QAction*>(QStringLiteral("FileOpen"));
  ASSERT_TRUE(open);
  QTemporaryDir folder;
  QStringList files;
  QStringList expectedPatterns;
  const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
  for (const QString& filter : OpenDialogFilters())
    for (auto m = pattern.globalMatch(filter); m.hasNext();) {
      const QString extension = m.next().captured(1);
      expectedPatterns << extension.toLower();
      const QString name = QStringLiteral("f%1.%2").arg(files.size()).arg(extension);
      QFile f(QDir(folder.path()).filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      files << name;
    }
  FileDialogs().Open.InitialDir = folder.path();
  FileDialogs().Open.FileName.clear();
  FileDialogs().Open.FilterIndex = 1;
  QString firstFilter, selected;
  QStringList listed;
  bool seen = false;
  QTimer timer;
  timer.setInterval(10);
  int ticks = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    listed.clear();
    if (view && view->model())
      for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
    if (listed.size() < files.size() && ++ticks < 200) return;
    seen = true;
    firstFilter = dialog->nameFilters().value(0);
    selected = dialog->selectedNameFilter();
    dialog->reject();
  });
  timer.start();
  open->trigger();
  QApplication::processEvents();
  timer.stop();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(firstFilter.startsWith(QStringLiteral("All supported files ("))) << firstFilter.toStdString();
  EXPECT_EQ(selected, firstFilter);
  for (const QString& extension : expectedPatterns)
    EXPECT_TRUE(firstFilter.contains(QStringLiteral("*.") + extension, Qt::CaseInsensitive)) << extension.toStdString();
  listed.sort();
  files.sort();
  EXPECT_EQ(listed.join(u' ').toStdString(), files.join(u' ').toStdString());
}

// With no documents folder yet, the Open dialog starts in the folder above
// it with an empty name box, not with the missing folder's name typed in.
TEST_F(SaveAsFileTypes, TheOpenDialogStartsInAFolderThatIsThere) {
  SetFileChooser(nullptr);  // the program's own dialog
  QAction* open = form->findChild<QAction*>(QStringLiteral("FileOpen"));
  ASSERT_TRUE(open);
  QTemporaryDir home;
  FileDialogs().Open.InitialDir = QDir(home.path()).filePath(QStringLiteral("Documents"));
  FileDialogs().Open.FileName.clear();
  QString typed = QStringLiteral("(not seen)"), folder;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    typed = edit ? edit->text() : QStringLiteral("(no name box)");
    folder = dialog->directory().absolutePath();
    dialog->reject();
  });
  timer.start();
  open->trigger();
  QApplication::processEvents();
  timer.stop();
  EXPECT_EQ(typed.toStdString(), "");
  EXPECT_EQ(QFileInfo(folder).canonicalFilePath(), QFileInfo(home.path()).canonicalFilePath());
}
