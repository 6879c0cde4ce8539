// The UTDF 2.1 dialog's export writes its five tables as one set, each table
// in a folder of its own choosing (on another file system too): the set reads
// back through the dialog's import, and a set that cannot be written whole
// (a disk that fills, a missing folder, a folder where a table goes) leaves
// every old table as it was, says once which file failed and why, and leaves
// no temporary file in any folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The dialog's kinds, in its screen order.
enum Kind { Layout, Lanes, Volume, Timing, Phasing, kKinds };
constexpr const char* kWords[kKinds] = {"Layout", "Lanes", "Volume", "Timing", "Phasing"};

using utdfwindow::arteries;

dev_t deviceOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

class UtdfTransferSet : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    TestDialogs().OnAny([this](QDialog& d) { return dialogAnswer ? dialogAnswer(d) : int(QDialog::Rejected); });
    ASSERT_NO_FATAL_FAILURE(start());
    // The Volume table on another file system where the machine has one.
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() && deviceOf(shm) != deviceOf(dir.path()))
      away = std::make_unique<QTemporaryDir>(shm + QStringLiteral("/corvanta-test-XXXXXX"));
    else
      away = std::make_unique<QTemporaryDir>(dir.filePath(QStringLiteral("away-XXXXXX")));
    ASSERT_TRUE(away->isValid());
  }

  // The five tables of a set called `set`, spread over three folders.
  QStringList spread(const QString& set) const {
    QStringList files;
    for (int k = 0; k < kKinds; ++k) {
      const QString name = set + QString::fromLatin1(kWords[k]) + QStringLiteral(".CSV");
      if (k == Volume)
        files << away->filePath(name);
      else
        files << dir.filePath((k == Layout || k == Timing ? QStringLiteral("one/") : QStringLiteral("two/")) + name);
    }
    QDir().mkpath(dir.filePath(QStringLiteral("one")));
    QDir().mkpath(dir.filePath(QStringLiteral("two")));
    return files;
  }
  QStringList folders() const {
    return {dir.path(), dir.filePath(QStringLiteral("one")), dir.filePath(QStringLiteral("two")), away->path()};
  }
  QStringList strays() const {
    QStringList out;
    for (const QString& f : folders())
      for (const QString& name :
           QDir(f).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        out << QDir(f).filePath(name);
    return out;
  }

  // One click in the UTDF 2.1 dialog with these five names.
  void runDialog(const QStringList& files, QPushButton* TUtdfFilesDlg::*button) {
    int shown = 0;
    dialogAnswer = [&](QDialog& d) {
      auto* dialog = dynamic_cast<TUtdfFilesDlg*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      ++shown;
      dialog->UseAutoSetFileNames->setChecked(false);
      for (int k = 0; k < kKinds; ++k) dialog->FileEdit[k]->setText(files[k]);
      (dialog->*button)->click();
      dialog->accept();
      return int(QDialog::Accepted);
    };
    form->findChild<QAction*>(QStringLiteral("FileUTDFTransfer"))->trigger();
    QApplication::processEvents();
    dialogAnswer = nullptr;
    ASSERT_EQ(shown, 1);
  }

  // The messages of an export other than the overwrite question.
  QStringList failures() const {
    QStringList out;
    for (const auto& a : rec.asked)
      if (!a.text.contains(QStringLiteral("Overwrite existing file?"))) out << a.text;
    for (const auto& a : rec.notified) out << a.text;
    return out;
  }

  std::unique_ptr<QTemporaryDir> away;
  std::function<int(QDialog&)> dialogAnswer;
};

// A set spread over three folders and two file systems, its old tables
// replaced after one Yes to All, reads back through the dialog's import:
// the same arteries, and the same tables exported again into one folder.
TEST_F(UtdfTransferSet, ASetInSeveralFoldersReadsBackThroughTheImport) {
  ASSERT_GE(Diagrams().Count(), 2);
  const std::set<std::vector<int32_t>> drawn = arteries();
  const QStringList files = spread(QStringLiteral("Net_"));
  for (const QString& f : files) ASSERT_TRUE(writeFile(f, "old"));
  rec.answers = {mrYesToAll};
  runDialog(files, &TUtdfFilesDlg::ExportBtn);
  EXPECT_TRUE(failures().isEmpty()) << failures().join(QStringLiteral("\n----\n")).toStdString();
  EXPECT_EQ(rec.asked.size(), 1u);  // the first question, answered for all
  for (const QString& f : files) EXPECT_NE(readFile(f), QByteArray("old")) << f.toStdString();
  EXPECT_TRUE(strays().isEmpty()) << strays().join(u' ').toStdString();

  runDialog(files, &TUtdfFilesDlg::ImportBtn);
  ASSERT_TRUE(failures().isEmpty()) << failures().join(QStringLiteral("\n----\n")).toStdString();
  EXPECT_EQ(arteries(), drawn);

  QStringList again;
  for (int k = 0; k < kKinds; ++k) again << dir.filePath(QStringLiteral("Again_%1.CSV").arg(QLatin1String(kWords[k])));
  runDialog(again, &TUtdfFilesDlg::ExportBtn);
  for (int k : {Layout, Lanes, Timing, Phasing})
    EXPECT_EQ(readFile(again[k]).toStdString(), readFile(files[k]).toStdString()) << kWords[k];
}

// Each way the set can fail: every old table keeps its bytes, one message
// names the table at fault with the system's reason, no temporary is left.
TEST_F(UtdfTransferSet, ASetThatCannotBeWrittenWholeLeavesEveryOldTable) {
  // How large each table is, from a set written on a disk with room.
  const QStringList learn = spread(QStringLiteral("Learn_"));
  runDialog(learn, &TUtdfFilesDlg::ExportBtn);
  qint64 largest = 0;
  int largestKind = 0;
  for (int k = 0; k < kKinds; ++k) {
    ASSERT_GT(QFileInfo(learn[k]).size(), 0) << kWords[k];
    if (QFileInfo(learn[k]).size() > largest) largest = QFileInfo(learn[k]).size(), largestKind = k;
  }

  struct Case {
    const char* how;
    int kind;            // the table at fault
    const char* reason;  // the system's words
    rlim_t room;         // a disk that fills: bytes a file may take, else 0
    std::function<void(QStringList&)> harm;
  };
  const Case cases[] = {
      {"a disk that fills halfway through the largest table", largestKind, "File too large", rlim_t(largest / 2), {}},
      {"a table's folder that is missing", Timing, "No such file or directory", 0,
       [this](QStringList& f) { f[Timing] = dir.filePath(QStringLiteral("gone/Set_Timing.CSV")); }},
      {"a folder where a table goes", Lanes, "Is a directory", 0,
       [](QStringList& f) {
         QFile::remove(f[Lanes]);
         QDir().mkpath(f[Lanes]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    QStringList files = spread(QStringLiteral("Set_"));
    std::map<QString, QByteArray> old;
    for (const QString& f : files) {
      const QByteArray bytes = "old " + QFileInfo(f).fileName().toUtf8() + "\r\n";
      ASSERT_TRUE(writeFile(f, bytes));
      old[f] = bytes;
    }
    if (c.harm) c.harm(files);
    rec.asked.clear();
    rec.notified.clear();
    rec.answers = {mrYesToAll};
    ClearGlobalErrors();
    {
      std::unique_ptr<testsupport::FileSizeLimit> limit;
      if (c.room) limit = std::make_unique<testsupport::FileSizeLimit>(c.room);
      runDialog(files, &TUtdfFilesDlg::ExportBtn);
    }
    const QString folderInPlace = QFileInfo(files[c.kind]).isDir() ? files[c.kind] : QString();
    for (const auto& [file, bytes] : old) {
      if (file == folderInPlace)
        EXPECT_TRUE(QDir(file).isEmpty());
      else
        EXPECT_EQ(readFile(file), bytes) << file.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    const QStringList said = failures();
    ASSERT_EQ(said.size(), 1) << said.join(QStringLiteral("\n----\n")).toStdString();
    EXPECT_TRUE(said[0].contains(QDir::toNativeSeparators(files[c.kind]))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromLatin1(c.reason))) << said[0].toStdString();
    EXPECT_TRUE(strays().isEmpty()) << strays().join(u' ').toStdString();
    if (!folderInPlace.isEmpty()) QDir(folderInPlace).removeRecursively();
  }
}

}  // namespace
