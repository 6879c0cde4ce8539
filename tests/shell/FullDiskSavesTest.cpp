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
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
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

class FullDiskChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    r.FilterIndex = r.Filters.size() > 1 ? kDiagramFileType : 1;
    return true;
  }
  std::deque<QString> answers;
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
    if (!tool.waitForFinished(60000)) return QStringLiteral("dgmtool did not finish");
    const QString said = QString::fromLocal8Bit(tool.readAllStandardError());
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
};

TEST_F(FullDiskSaves, EverySaveKeepsTheOldFileAndSaysWhy) {
  const QString document = DocumentContext::instance().DocumentFileName;
  TTripLog* trip = TripLogCollection().GetTripLog(0);
  const QString recentList = RecentlyUsedFileName();
  QDir().mkpath(QFileInfo(recentList).absolutePath());
  const QString emptyList = QStringLiteral("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\"/>\n");

  const std::vector<SavePath> paths = {
      {"File > Save As, diagram file", {path("Plan.Dgm")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, diagram text file", {path("Plan.DgT")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, coordinates KML", {path("Plan.kml")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, coordinates GPX", {path("Plan.gpx")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, coordinates shapefile",
       {path("Points.shp"), path("Points.shx"), path("Points.dbf")},
       [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, PNG picture", {path("Plan.png")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, bitmap picture", {path("Plan.bmp")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"File > Save As, enhanced metafile", {path("Plan.emf")}, [&](const QStringList& f) { return saveAs(f[0]); }},
      {"Template > Save",
       {path("Plan.Tpl")},
       [&](const QStringList& f) {
         chooser.answers = {f[0]};
         ExtractSaveTemplate(Diagrams().At(0));
         return shown();
       }},
      {"configuration file",
       {path("Setup.cfg")},
       [&](const QStringList& f) {
         QString error;
         SaveConfigurationFile(f[0], kAllConfigParts, &error);
         return error;
       }},
      {"trip-log export, table",
       {path("Trip.csv")},
       [&](const QStringList& f) { return caught([&] { SaveTripLogToTableFile(*trip, f[0]); }); }},
      {"trip-log export, KML",
       {path("Trip.kml")},
       [&](const QStringList& f) { return caught([&] { SaveTripLogToTableFile(*trip, f[0]); }); }},
      {"trip-log export, shapefile",
       {path("Trip.shp"), path("Trip.shx"), path("Trip.dbf")},
       [&](const QStringList& f) { return caught([&] { SaveTripLogToShapeFile(*trip, f[0]); }); }},
      {"trip-log export, stops",
       {path("Stops.kml")},
       [&](const QStringList& f) { return caught([&] { SaveStopsToFile({trip}, f[0]); }); }},
      {"trip-log file",
       {path("Trips.trp")},
       [&](const QStringList& f) { return caught([&] { TripLogCollection().SaveToTripLogFile(f[0], {trip}); }); }},
      {"coordinates text file",
       {path("Coordinates.csv")},
       [&](const QStringList& f) { return caught([&] { SaveCoordinatesInTextFile(f[0], CsvFile); }); }},
      {"desktop's recently-used list",
       {recentList},
       [&](const QStringList&) {
         QString error;
         AddToRecentlyUsed({document, QStringLiteral("application/x-corvanta-diagram"), QStringLiteral("Corvanta"),
                            QStringLiteral("corvanta %u"), QDateTime()},
                           &error);
         return error;
       }},
      {"dgmtool copy",
       {path("Copy.Dgm")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("copy"), document, f[0]});
       }},
      {"dgmtool utdf",
       {path("net.CSV")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("utdf"), document, f[0]});
       }},
      {"dgmtool print to PDF",
       {path("Plan.pdf")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("print"), document, f[0]});
       }},
      {"dgmtool report as PDF",
       {path("Report.pdf")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, f[0]});
       }},
      {"dgmtool report as HTML",
       {path("Report.html")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, f[0]});
       }},
      {"dgmtool report as CSV",
       {path("Report.csv")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("report"), QStringLiteral("tables"), document, f[0]});
       }},
      {"dgmtool report as PNG",
       {path("Report.png")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("report"), QStringLiteral("timings"), document, f[0]});
       }},
      {"dgmtool trip export, shapefile",
       {path("Export.shp"), path("Export.shx"), path("Export.dbf")},
       [&](const QStringList& f) {
         return dgmtool({QStringLiteral("export-trips"), document, QStringLiteral("shp"), f[0]});
       }},
  };

  for (const SavePath& p : paths) {
    SCOPED_TRACE(p.how);
    std::vector<QByteArray> old;
    for (const QString& f : p.files) {
      const QByteArray bytes = f == recentList ? emptyList.toUtf8() : ("old " + QFileInfo(f).fileName().toUtf8());
      ASSERT_TRUE(writeFile(f, bytes));
      ASSERT_LE(bytes.size(), qsizetype(kDiskRoom));
      old.push_back(bytes);
    }
    rec.asked.clear();
    ClearGlobalErrors();
    QString message;
    {
      FileSizeLimit limit(kDiskRoom);
      message = p.run(p.files);
    }
    for (size_t i = 0; i < old.size(); ++i)
      EXPECT_EQ(readFile(p.files[int(i)]), old[i]) << p.files[int(i)].toStdString();
    // Which file, and the system's reason.
    const QString name = QFileInfo(p.files[0]).completeBaseName();
    EXPECT_TRUE(message.contains(name)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("File too large"))) << message.toStdString();
    EXPECT_TRUE(leftOvers().isEmpty()) << leftOvers().join(u' ').toStdString();
  }
}

}  // namespace
