// Every save path on a disk that takes only a few bytes: the program is
// started on the trip-log sample and each kind of file is saved the way the
// user does it (File > Save As per type, the template command, exports,
// dgmtool's commands). The new content is small enough to sit in a write
// buffer whole, so a save that does not check its last write would put a
// cut file in place of the old one and report success. Each save must keep
// the old bytes, leave no temporary file and say which file and why.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/ConfigurationFile.h"
#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/RecentDocuments.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/TemplateCommands.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"

namespace {

using testsupport::FileSizeLimit;
using testsupport::readFile;
using testsupport::writeFile;

// Small enough that every new file overruns it inside a write buffer.
constexpr rlim_t kDiskRoom = 96;
// "Diagram text files 7.0 (*.DgT)" of the Save dialog: the text file with
// UTDF 2.1 tables beside it.
constexpr int kDiagramText7FileType = 10;

class FullDiskChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    r.FilterIndex = r.Filters.size() > 1 ? (type ? type : kDiagramFileType) : 1;
    return true;
  }
  std::deque<QString> answers;
  int type = 0;  // the Save dialog's file type, when not the diagram file
};

struct SavePath {
  const char* how;
  QStringList files;  // what the save writes: each keeps its old bytes
  // Runs the save; returns the message the user was shown.
  std::function<QString(const QStringList& files)> run;
};

class FullDiskSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFileChooser(&chooser);
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form, "SampleTrips.Dgm"));
    ASSERT_GT(TripLogCollection().GetTripLogCount(), 0);
    // The lock file is not what is looked at here.
    Preferences().DefaultParams.setFileLocking(false);
  }
  void TearDown() override {
    startup.reset();
    SetFileChooser(nullptr);
  }

  QString path(const QString& name) const { return dir.filePath(name); }

  // The last message shown, or "" when none was.
  QString shown() const { return rec.asked.empty() ? QString() : rec.asked.back().text; }

  QString saveAs(const QString& file) {
    chooser.answers = {file};
    form->FileActions->FileSaveAs->trigger();
    return shown();
  }

  static QString caught(const std::function<void()>& save) {
    try {
      save();
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  }

  static QString dgmtool(const QStringList& args) {
    QProcess tool;
    tool.start(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/dgmtool")), args);
    if (!tool.waitForFinished(int(testsupport::timeLimitMs(120000)))) return QStringLiteral("dgmtool did not finish");
    const QString said = QString::fromLocal8Bit(tool.readAllStandardError());
    // Lines broken for a terminal, not with the program's carriage returns.
    EXPECT_FALSE(said.contains(QLatin1Char('\r'))) << said.toStdString();
    return tool.exitCode() == 0 ? QString() : said;
  }

  QStringList leftOvers() const {
    return QDir(dir.path()).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden);
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  FullDiskChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;

  // Every save path, each run as the user runs it.
  std::vector<SavePath> savePaths() {
    const QString document = DocumentContext::instance().DocumentFileName;
    TTripLog* trip = TripLogCollection().GetTripLog(0);
    const QString recentList = RecentlyUsedFileName();
    QDir().mkpath(QFileInfo(recentList).absolutePath());

    return {
        {"File > Save As, diagram file", {path("Plan.Dgm")}, [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, diagram text file",
         {path("Plan.DgT")},
         [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, UTDF file", {path("Plan.CSV")}, [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, diagram text file 7.0 with UTDF tables",
         {path("Plan7.DgT")},
         [=, this](const QStringList& f) {
           chooser.type = kDiagramText7FileType;
           const QString said = saveAs(f[0]);
           chooser.type = 0;
           return said;
         }},
        {"File > Save As, coordinates KML",
         {path("Plan.kml")},
         [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, coordinates GPX",
         {path("Plan.gpx")},
         [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, coordinates shapefile",
         {path("Points.shp"), path("Points.shx"), path("Points.dbf")},
         [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, PNG picture", {path("Plan.png")}, [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, bitmap picture",
         {path("Plan.bmp")},
         [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"File > Save As, enhanced metafile",
         {path("Plan.emf")},
         [=, this](const QStringList& f) { return saveAs(f[0]); }},
        {"Template > Save",
         {path("Plan.Tpl")},
         [=, this](const QStringList& f) {
           chooser.answers = {f[0]};
           ExtractSaveTemplate(Diagrams().At(0));
           return shown();
         }},
        {"configuration file",
         {path("Setup.cfg")},
         [=, this](const QStringList& f) {
           QString error;
           SaveConfigurationFile(f[0], kAllConfigParts, &error);
           return error;
         }},
        {"trip-log export, table",
         {path("Trip.csv")},
         [=, this](const QStringList& f) { return caught([=] { SaveTripLogToTableFile(*trip, f[0]); }); }},
        {"trip-log export, KML",
         {path("Trip.kml")},
         [=, this](const QStringList& f) { return caught([=] { SaveTripLogToTableFile(*trip, f[0]); }); }},
        {"trip-log export, shapefile",
         {path("Trip.shp"), path("Trip.shx"), path("Trip.dbf")},
         [=, this](const QStringList& f) { return caught([=] { SaveTripLogToShapeFile(*trip, f[0]); }); }},
        {"trip-log export, stops",
         {path("Stops.kml")},
         [=, this](const QStringList& f) { return caught([=] { SaveStopsToFile({trip}, f[0]); }); }},
        {"trip-log file",
         {path("Trips.trp")},
         [=, this](const QStringList& f) {
           return caught([=] { TripLogCollection().SaveToTripLogFile(f[0], {trip}); });
         }},
        {"coordinates text file",
         {path("Coordinates.csv")},
         [=, this](const QStringList& f) { return caught([=] { SaveCoordinatesInTextFile(f[0], CsvFile); }); }},
        {"desktop's recently-used list",
         {recentList},
         [=, this](const QStringList&) {
           QString error;
           AddToRecentlyUsed({document, QStringLiteral("application/x-corvanta-diagram"), QStringLiteral("Corvanta"),
                              QStringLiteral("corvanta %u"), QDateTime()},
                             &error);
           return error;
         }},
        {"dgmtool copy",
         {path("Copy.Dgm")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("copy"), document, f[0]});
         }},
        {"dgmtool utdf",
         {path("net.CSV")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("utdf"), document, f[0]});
         }},
        {"dgmtool render, PNG",
         {path("Render.png")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("render"), document, f[0]});
         }},
        {"dgmtool render with frames, PNG",
         {path("Frames.png")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("render"), document, f[0], QStringLiteral("--frames")});
         }},
        {"dgmtool render-network, PNG",
         {path("Network.png")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("render-network"), document, f[0]});
         }},
        {"dgmtool print to PDF",
         {path("Plan.pdf")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("print"), document, f[0]});
         }},
        {"dgmtool report as PDF",
         {path("Report.pdf")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, f[0]});
         }},
        {"dgmtool report as HTML",
         {path("Report.html")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, f[0]});
         }},
        {"dgmtool report as CSV",
         {path("Report.csv")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("report"), QStringLiteral("tables"), document, f[0]});
         }},
        {"dgmtool report as PNG",
         {path("Report.png")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, f[0]});
         }},
        {"dgmtool trip export, shapefile",
         {path("Export.shp"), path("Export.shx"), path("Export.dbf")},
         [=, this](const QStringList& f) {
           return dgmtool({QStringLiteral("export-trips"), document, QStringLiteral("shp"), f[0]});
         }},
    };
  }

  // The old files of a save path in place.
  std::vector<QByteArray> putOldFiles(const SavePath& p) {
    std::vector<QByteArray> old;
    for (const QString& f : p.files) {
      const QByteArray bytes = f == RecentlyUsedFileName()
                                   ? QByteArrayLiteral("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"/>\n")
                                   : ("old " + QFileInfo(f).fileName().toUtf8());
      EXPECT_TRUE(writeFile(f, bytes));
      EXPECT_LE(bytes.size(), qsizetype(kDiskRoom));
      old.push_back(bytes);
    }
    return old;
  }

  // Runs the save on a disk with room for `room` bytes a file: the old
  // files stay, one message names the file and gives the system's reason,
  // and no temporary file is left.
  void saveOnAFullDisk(const SavePath& p, rlim_t room) {
    const std::vector<QByteArray> old = putOldFiles(p);
    rec.asked.clear();
    ClearGlobalErrors();
    QString message;
    {
      FileSizeLimit limit(room);
      message = p.run(p.files);
    }
    for (size_t i = 0; i < old.size(); ++i)
      EXPECT_EQ(readFile(p.files[int(i)]), old[i]) << p.files[int(i)].toStdString();
    // Which file, and the system's reason.
    const QString name = QFileInfo(p.files[0]).completeBaseName();
    EXPECT_TRUE(message.contains(name)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("File too large"))) << message.toStdString();
    // One failure, one box.
    EXPECT_LE(rec.asked.size(), 1u) << boxes().toStdString();
    EXPECT_TRUE(leftOvers().isEmpty()) << leftOvers().join(u' ').toStdString();
  }

  QString boxes() const {
    QStringList texts;
    for (const auto& a : rec.asked) texts << a.text;
    return texts.join(QStringLiteral("\n----\n"));
  }
};

// Whether the disk's refusal shows at a write (each handed to the system at
// once) or only when the save commits, it is said once.
TEST_F(FullDiskSaves, EverySaveKeepsTheOldFileAndSaysWhy) {
  const qint64 buffer = AtomicFile::bufferSize();
  for (const qint64 size : {buffer, qint64(0)}) {
    SCOPED_TRACE(size);
    AtomicFile::setBufferSize(size);
    for (const SavePath& p : savePaths()) {
      SCOPED_TRACE(p.how);
      saveOnAFullDisk(p, kDiskRoom);
    }
  }
  AtomicFile::setBufferSize(buffer);
}

// The disk fills halfway through the largest file a save writes, well past
// any first buffer: a failure in the middle of a file (a shapefile's table
// flushed on a seek, a page of a set) is the disk's, said once.
TEST_F(FullDiskSaves, ADiskThatFillsHalfwayThroughAFile) {
  for (const SavePath& p : savePaths()) {
    SCOPED_TRACE(p.how);
    // The save on a disk with room, into a folder of its own, to learn how
    // large its files are.
    const QString learn = dir.filePath(QStringLiteral("learn"));
    ASSERT_TRUE(QDir().mkpath(learn));
    QStringList files;
    for (const QString& f : p.files)
      files << (f == RecentlyUsedFileName() ? f : QDir(learn).filePath(QFileInfo(f).fileName()));
    putOldFiles(p);  // the recently-used list starts as it will
    rec.asked.clear();
    const QString message = p.run(files);
    ASSERT_FALSE(message.contains(QStringLiteral("File too large"))) << message.toStdString();
    qint64 largest = 0;
    for (const QString& f : files) largest = std::max(largest, QFileInfo(f).size());
    if (largest < 2 * qint64(kDiskRoom)) continue;  // the first table has it
    saveOnAFullDisk(p, rlim_t(largest / 2));
  }
}

// On a disk too full for the backup of the file a save replaces, the
// question whether to save without one gives the system's reason, and No
// keeps the old file and leaves no backup folder made for it.
TEST_F(FullDiskSaves, ABackupThatCannotBeMadeSaysWhyAndLeavesNoFolder) {
  const QString plan = path(QStringLiteral("Plan.Dgm"));
  ASSERT_TRUE(QFile::copy(DocumentContext::instance().DocumentFileName, plan));
  const QByteArray old = readFile(plan);
  ASSERT_GT(old.size(), qsizetype(kDiskRoom));
  ASSERT_FALSE(QFileInfo::exists(path(QStringLiteral("~Backup~"))));
  Preferences().DefaultParams.setBackupsOnOverwrite(true);
  rec.asked.clear();
  rec.fallback = mrNo;
  {
    FileSizeLimit limit(kDiskRoom);
    saveAs(plan);
  }
  rec.fallback = mrOk;
  ASSERT_FALSE(rec.asked.empty());
  const QString question = rec.asked.front().text;
  EXPECT_TRUE(question.contains(QStringLiteral("Cannot create backup file"))) << question.toStdString();
  EXPECT_TRUE(question.contains(QStringLiteral("File too large"))) << question.toStdString();
  EXPECT_EQ(readFile(plan), old);
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("~Backup~"))));
  EXPECT_TRUE(leftOvers().isEmpty()) << leftOvers().join(u' ').toStdString();
}

// A report exported as image pages on a disk that takes its first page but
// not a later one: every page keeps its old bytes (never the first pages new
// and the rest old), and the message gives the disk's reason.
TEST_F(FullDiskSaves, ReportPagesAreSavedAsOneSet) {
  const QString document = DocumentContext::instance().DocumentFileName;
  const QString learn = dir.filePath(QStringLiteral("learn"));
  ASSERT_TRUE(QDir().mkpath(learn));
  const QStringList report = {QStringLiteral("report"), QStringLiteral("timings"), document};
  ASSERT_EQ(dgmtool(report + QStringList{QDir(learn).filePath(QStringLiteral("R.png"))}), QString());
  const QStringList pages = QDir(learn).entryList({QStringLiteral("R*.png")}, QDir::Files, QDir::Name);
  ASSERT_GE(pages.size(), 3) << pages.join(u' ').toStdString();
  const qint64 first = QFileInfo(QDir(learn).filePath(QStringLiteral("R.png"))).size();
  qint64 largest = 0;
  for (const QString& page : pages) largest = std::max(largest, QFileInfo(QDir(learn).filePath(page)).size());
  ASSERT_GT(largest, first) << "no later page larger than the first";

  for (const QString& page : pages) ASSERT_TRUE(writeFile(path(page), "old " + page.toUtf8()));
  QString message;
  {
    FileSizeLimit limit(rlim_t(first + (largest - first) / 2));
    message = dgmtool(report + QStringList{path(QStringLiteral("R.png"))});
  }
  for (const QString& page : pages) EXPECT_EQ(readFile(path(page)), "old " + page.toUtf8()) << page.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("File too large"))) << message.toStdString();
  EXPECT_TRUE(leftOvers().isEmpty()) << leftOvers().join(u' ').toStdString();
}

}  // namespace
