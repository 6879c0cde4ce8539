// The diagram text file through the real main window: the sample saved by
// Save As as a diagram text file (with its UTDF 2006 file) reopens through
// File Open with the same diagrams, plans, background map and display
// options; a text file with a bad cell is refused naming its line and column,
// and the open document stays.
#include <gtest/gtest.h>

#include "common/DialogAnswers.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "shell/ActiveViews.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "shell/UtdfConversionHost.h"
#include "tests/documents/OldDiagramFixtures.h"
#include "tests/shell/QueuedFileChooser.h"
#include "utdf/DiagramTextFile.h"
#include "utdf/UtdfConversions.h"

namespace {

using DgTFileChooser = QueuedFileChooser;

// The save dialog's type of a diagram text file with one UTDF 2006 file.
constexpr int kDgTSaveType = 9;

struct DgTDiagramShape {
  int Plans = 0, Intersections = 0;
  DiagramTypeIndex Type = TimeSpace;
  uint8_t AutoHScale = 0;
  std::vector<int> AutoVScale;
  int Flow[4] = {}, Clip[4] = {};
  bool operator==(const DgTDiagramShape&) const = default;
};

std::vector<DgTDiagramShape> DgTShapes() {
  std::vector<DgTDiagramShape> out;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    DgTDiagramShape s;
    s.Plans = int(r->DiagramTimingPlan.size());
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++s.Intersections;
    s.Type = r->DiagramStatic.TypeOfDiagram;
    s.AutoHScale = r->DiagramStatic.AutoHScale;
    for (const auto& p : r->DiagramTimingPlan) s.AutoVScale.push_back(p.AutoVScale);
    for (int k = 0; k < 4; ++k) {
      s.Flow[k] = r->ArterialParameters.FlowVisibility[k].ShowFlow;
      s.Clip[k] = r->ArterialParameters.FlowVisibility[k].ShowAllClippedBand;
    }
    out.push_back(s);
  }
  std::sort(out.begin(), out.end(), [](const DgTDiagramShape& a, const DgTDiagramShape& b) {
    return a.Intersections != b.Intersections ? a.Intersections < b.Intersections : a.Plans < b.Plans;
  });
  return out;
}

class DiagramTextFileMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetPreferences();
  }
  // Options UTDF cannot carry, set on the open sample.
  void setOptions() {
    DocumentContext& doc = Doc();
    QImage map(40, 30, QImage::Format_RGB32);
    map.fill(Qt::white);
    mapFile = dir.filePath(QStringLiteral("map.png"));
    ASSERT_TRUE(map.save(mapFile));
    TNetworkStaticRecord& net = doc.NetworkStatic;
    net.setBackgroundMapFileAbs(mapFile);
    net.setBackgroundMapFileRel(mapFile);
    net.BackgroundMapPixPerFt = 2.5f;
    net.BackgroundMapXNtwrk = 120.5f;
    net.BackgroundMapYNtwrk = -48.25f;
    net.BackgroundMapTransparency = 128;
    net.BackgroundColor = 0x00336699;
    net.NetworkDisplayOptions |= 1;
    net.SyncHScales = 1;
    for (auto& plan : doc.NetworkTimingPlan) {
      plan.SyncVScales = 1;
      plan.SaturationFlowBase = NetworkMaximumSatFlow;
    }
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramRoute* r = Diagrams().At(d);
      r->DiagramStatic.TypeOfDiagram = PlatoonProgression;
      r->DiagramStatic.AutoHScale = 1;
      for (auto& p : r->DiagramTimingPlan) p.AutoVScale = AutoVScaleIndex(2);
      r->ArterialParameters.FlowVisibility[0].ShowFlow = AlternatingCycles;
      r->ArterialParameters.FlowVisibility[1].ShowFlow = NoCycles;
      r->ArterialParameters.FlowVisibility[0].ShowAllClippedBand = 1;
      r->ArterialParameters.FlowVisibility[1].ShowAllClippedBand = 0;
      // The text keeps two directions; the others read as alternating cycles without clipped bands.
      r->ArterialParameters.FlowVisibility[2].ShowFlow = AlternatingCycles;
      r->ArterialParameters.FlowVisibility[3].ShowFlow = AlternatingCycles;
      r->ArterialParameters.FlowVisibility[2].ShowAllClippedBand = 0;
      r->ArterialParameters.FlowVisibility[3].ShowAllClippedBand = 0;
    }
  }
  int openViews() const {
    int n = 0;
    for (IActiveView* v : form->Views.GetTopControls()) n += v->IsViewVisible();
    return n;
  }
  void saveAs(const QString& path) {
    chooser.answers = {{path, kDgTSaveType}};
    form->FileActions->FileSaveAs->trigger();
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  DgTFileChooser chooser;
  QString mapFile;
};

QStringList DgTLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
}

}  // namespace

TEST_F(DiagramTextFileMainWindow, SampleRoundTripsFieldByField) {
  struct Case {
    const char* what;
    DistUnitIndex unit;
    int dotsInLine4;
  } cases[] = {{"feet", DistUnitIndex::foot, 1}, {"metres", DistUnitIndex::meter, 3}};
  ASSERT_NO_FATAL_FAILURE(setOptions());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(c.unit);
    std::vector<DgTDiagramShape> shapes = DgTShapes();
    const TNetworkStaticRecord before = Doc().NetworkStatic;
    const QString path = dir.filePath(QStringLiteral("net-%1.DgT").arg(QString::fromLatin1(c.what)));
    ASSERT_NO_FATAL_FAILURE(saveAs(path));
    ASSERT_TRUE(QFile::exists(path)) << GetGlobalPlainErrorMsg().toStdString();
    ResetGlobalErrorStore();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("net-%1.CSV").arg(QString::fromLatin1(c.what)))));
    const QStringList lines = DgTLines(path);
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Halvetor Diagram Text File ver. 800"));
    EXPECT_EQ(lines[3].count(QLatin1Char('.')), c.dotsInLine4) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("map.png"));  // beside the text file: the bare name
    EXPECT_EQ(lines[8], QStringLiteral("UTDF File Names"));

    // The diagrams and plans are those the UTDF file carries: its own open
    // gives them, without the options.
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("net-%1.CSV").arg(QString::fromLatin1(c.what)))));
    const std::vector<DgTDiagramShape> utdf = DgTShapes();
    ASSERT_EQ(utdf.size(), shapes.size());
    for (size_t d = 0; d < shapes.size(); ++d) {
      EXPECT_EQ(utdf[d].Intersections, shapes[d].Intersections);
      EXPECT_NE(utdf[d].Type, PlatoonProgression);  // the options are not in the UTDF file
      shapes[d].Plans = utdf[d].Plans;
      shapes[d].AutoVScale.resize(size_t(utdf[d].Plans), 2);
    }
    Doc().NetworkStatic.BackgroundMapTransparency = 7;
    ASSERT_TRUE(form->OpenDocumentFile(path)) << GetGlobalPlainErrorMsg().toStdString();
    const TNetworkStaticRecord& net = Doc().NetworkStatic;
    EXPECT_EQ(DgTShapes(), shapes);
    EXPECT_EQ(net.SyncHScales, 1);
    for (const auto& plan : Doc().NetworkTimingPlan) {
      EXPECT_EQ(plan.SyncVScales, 1);
      EXPECT_EQ(plan.SaturationFlowBase, NetworkMaximumSatFlow);
    }
    EXPECT_NEAR(net.BackgroundMapXNtwrk, before.BackgroundMapXNtwrk, c.unit == DistUnitIndex::foot ? 0.5 : 0.17);
    EXPECT_NEAR(net.BackgroundMapYNtwrk, before.BackgroundMapYNtwrk, c.unit == DistUnitIndex::foot ? 0.5 : 0.17);
    EXPECT_NEAR(net.BackgroundMapPixPerFt, before.BackgroundMapPixPerFt, 0.001);
    EXPECT_EQ(net.BackgroundMapTransparency, 128);
    EXPECT_EQ(net.BackgroundColor, 0x00336699u);
    EXPECT_TRUE(net.NetworkDisplayOptions & 1);
    EXPECT_EQ(QFileInfo(net.backgroundMapFileAbs()).fileName(), QStringLiteral("map.png"));
    EXPECT_EQ(net.HideBackgroundMap, 0);
  }
}

// A text file of one diagram opens with that diagram's window maximised when
// it is the only open view; beside the network view and the outline, or with
// two diagrams, the windows keep their state.
TEST_F(DiagramTextFileMainWindow, SoleDiagramWindowIsMaximised) {
  const QString one = dir.filePath(QStringLiteral("One.Dgm"));
  QFile f(one);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(oldfix::stream13(13));
  f.close();
  // The import docks the network view and the outline beside the diagrams;
  // closing them there leaves the diagram windows the only open views.
  ASSERT_TRUE(UtdfConversionHostInstalled());
  bool auxiliaryClosed = false;
  struct ClosingAuxiliaries : TShellUtdfConversionHost {
    IUtdfConversionHost* previous = &UtdfConversionHost();
    TCorvantaMainForm* form = nullptr;
    bool* closed = nullptr;
    ~ClosingAuxiliaries() override { SetUtdfConversionHost(previous); }
    void DefaultDesktopDocking() override {
      TShellUtdfConversionHost::DefaultDesktopDocking();
      if (!*closed) return;
      for (QDockWidget* w : form->findChildren<QDockWidget*>())
        if (!qobject_cast<TDiagramForm*>(w)) w->close();
    }
  } docking;
  docking.form = form;
  docking.closed = &auxiliaryClosed;
  SetUtdfConversionHost(&docking);
  struct Case {
    const char* what;
    QString source;
    int diagrams;
    bool closeAuxiliary, maximised;
  } cases[] = {{"one diagram beside the network view", one, 1, false, false},
               {"one diagram alone", one, 1, true, true},
               {"two diagrams", dir.filePath(QStringLiteral("Sample.Dgm")), 2, true, false}};
  // The old file's signals leave part of their cycles to no phase: the text
  // file's UTDF data names them, once per save; the sample's fill theirs.
  QStringList warned;
  TestDialogs().On<TScrollableWarning>([&warned](TScrollableWarning& box) {
    warned += box.Lines();
    return int(QDialog::Accepted);
  });
  struct Forget {
    ~Forget() { TestDialogs().Off<TScrollableWarning>(); }
  } forget;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auxiliaryClosed = false;
    ASSERT_TRUE(form->OpenDocumentFile(c.source)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), c.diagrams);
    for (int d = 0; d < c.diagrams; ++d) ASSERT_NE(Diagrams().At(d)->GetWindowState(), wsMaximized);
    const QString path = dir.filePath(QStringLiteral("%1.DgT").arg(c.diagrams));
    warned.clear();
    ASSERT_NO_FATAL_FAILURE(saveAs(path));
    if (c.source == one) {
      // The rings the export cannot write whole, then what else the plan
      // check finds, under a heading of its own.
      EXPECT_EQ(warned.mid(0, 2),
                QStringList({QStringLiteral("\tMain & 1st (#101): ring 1 runs 74.0 s of phases in a 80.0 s "
                                            "cycle; ring 2 runs 74.0 s of phases in a 80.0 s cycle."),
                             QStringLiteral("\tMain & 2nd (#102): ring 1 runs 37.0 s of phases in a 40.0 s "
                                            "cycle; ring 2 runs 37.0 s of phases in a 40.0 s cycle.")}));
      if (warned.size() > 2) {
        EXPECT_TRUE(warned.at(2).startsWith(QStringLiteral("The following controllers run plans")))
            << warned.join(QLatin1Char('\n')).toStdString();
        for (qsizetype k = 4; k < warned.size(); ++k)
          EXPECT_TRUE(warned.at(k).startsWith(QStringLiteral("\tMain & "))) << warned.at(k).toStdString();
      }
    }
    else
      EXPECT_TRUE(warned.isEmpty()) << warned.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(QFile::exists(path)) << GetGlobalPlainErrorMsg().toStdString();
    auxiliaryClosed = c.closeAuxiliary;
    ASSERT_TRUE(form->OpenDocumentFile(path)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), c.diagrams);
    EXPECT_EQ(openViews(), c.closeAuxiliary ? c.diagrams : c.diagrams + 2);
    for (int d = 0; d < c.diagrams; ++d) {
      ASSERT_NE(TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d)), nullptr);
      EXPECT_EQ(Diagrams().At(d)->GetWindowState() == wsMaximized, c.maximised);
    }
  }
}

// Saved with UTDF 2.1 tables, the text names the tables and reopens with the
// same diagrams.
TEST_F(DiagramTextFileMainWindow, TablesVersionReadsBack) {
  const std::vector<DgTDiagramShape> shapes = DgTShapes();
  ASSERT_FALSE(shapes.empty());
  const QString path = dir.filePath(QStringLiteral("tables.DgT"));
  chooser.answers = {{path, kDgTSaveType + 1}};
  form->FileActions->FileSaveAs->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(QFile::exists(path)) << GetGlobalPlainErrorMsg().toStdString();
  const QStringList lines = DgTLines(path);
  ASSERT_GE(lines.size(), 10);
  EXPECT_EQ(lines[0], QStringLiteral("Halvetor Diagram Text File ver. 700"));
  EXPECT_EQ(lines[8], QStringLiteral("UTDF File Names"));
  ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  ASSERT_TRUE(form->OpenDocumentFile(path)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(Doc().DocumentFileName, path);
  const std::vector<DgTDiagramShape> read = DgTShapes();
  ASSERT_EQ(read.size(), shapes.size());
  for (size_t d = 0; d < shapes.size(); ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(read[d].Intersections, shapes[d].Intersections);
    EXPECT_EQ(read[d].Type, shapes[d].Type);
    EXPECT_EQ(read[d].Plans, shapes[d].Plans);
  }
  // The text imports the tables it names, not a UTDF file beside it.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("tables.CSV"))));
  int named = 0;
  for (int l = 9; l < lines.size(); ++l) {
    if (!lines[l].contains(QLatin1Char('.'))) continue;
    ++named;
    EXPECT_TRUE(QFile::exists(dir.filePath(QFileInfo(lines[l]).fileName()))) << lines[l].toStdString();
  }
  EXPECT_GE(named, 3);
}

// A bad cell: refused with its line and column; the open document stays.
TEST_F(DiagramTextFileMainWindow, BadCellIsRefusedAndTheDocumentKept) {
  const QString path = dir.filePath(QStringLiteral("net.DgT"));
  ASSERT_NO_FATAL_FAILURE(saveAs(path));
  ASSERT_TRUE(QFile::exists(path));
  ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  const QString document = Doc().DocumentFileName;
  const std::vector<DgTDiagramShape> shapes = DgTShapes();

  struct Case {
    int line;
    QString text;
    const char* says;
  } cases[] = {
      {7,
       QStringLiteral(
           "      x          0          0                 0                 0                0                0"),
       "line 7: column 1"},
      {7,
       QStringLiteral(
           "      0          9          0                 0                 0                0                0"),
       "line 7: column 2"},
      {4, QStringLiteral("          1           0           7"), "line 4: column 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    QStringList lines = DgTLines(path);
    lines[c.line - 1] = c.text;
    const QString bad = dir.filePath(QStringLiteral("bad.DgT"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    f.close();
    ResetGlobalErrorStore();
    EXPECT_FALSE(form->OpenDocumentFile(bad));
    EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QLatin1String(c.says))) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(Doc().DocumentFileName, document);
    EXPECT_EQ(DgTShapes(), shapes);
  }
}

// The text alone: an older file without its header reads as version 0 (two
// integers on line 4, three on line 7); a file whose first line is cut reads
// its lines as they come.
TEST(DiagramTextParse, VersionsDecideTheColumns) {
  const QByteArray v0 = "no header\r\n\r\nlabels\r\n 1 0\r\n\r\nlabels\r\n 1 3 1\r\n";
  const TDiagramTextOptions o = ParseDiagramText(v0, QStringLiteral("/x/old.DgT"));
  EXPECT_EQ(o.Version, 0);
  EXPECT_EQ(o.SyncVScales, 1);
  EXPECT_EQ(o.SatFlowBase, 0);
  EXPECT_EQ(o.MapColumns, 0);
  EXPECT_EQ(o.DgmType, 1);
  EXPECT_EQ(o.AutoVScale, 3);
  EXPECT_EQ(o.ShowFlowCycle[0], 1);  // missing flow cycles count as 1
  EXPECT_EQ(o.ShowClipBand[1], 0);
  EXPECT_EQ(DiagramTextCsvFile(o, QStringLiteral("/x/old.DgT")), QStringLiteral("/x/old.CSV"));

  const QByteArray v601 =
      "Halvetor Diagram Text File ver. 601\r\n\r\nl\r\n 0 1 2\r\n\r\nl\r\n 0 1 0 2 3\r\n\r\nUTDF File Names\r\n";
  const TDiagramTextOptions p = ParseDiagramText(v601, QStringLiteral("/x/a.DgT"));
  EXPECT_EQ(p.Version, 601);
  EXPECT_EQ(p.SatFlowBase, 2);
  EXPECT_EQ(p.ShowFlowCycle[1], 3);
  EXPECT_EQ(p.ShowClipBand[0], 0);

  // Without a map: columns read 0, 0, 0.0000, 0 and -1 three times.
  const QByteArray noMap =
      "Halvetor Diagram Text File ver. 800\r\n\r\nl\r\n          0           0           0           0           0"
      "               0.0000                    0              -1                -1               -1\r\n\r\nl\r\n"
      "      0          0          0                 0                 0                0                0\r\n";
  const TDiagramTextOptions q = ParseDiagramText(noMap, QStringLiteral("/x/b.DgT"));
  EXPECT_EQ(q.MapColumns, 7);
  EXPECT_EQ(q.UnitFactor, 1);
  EXPECT_EQ(q.MapUnitPerPixel, 0);
  EXPECT_EQ(q.Red, -1);
}

// Names of UTDF files moved with the text file into another folder are found
// there; a version-700 file without lanes, timings and phasings imports the
// CSV of its layout slot, and without that, the CSV named after itself.
TEST(DiagramTextParse, MovedUtdfNamesAreFoundBesideTheText) {
  QTemporaryDir moved;
  ASSERT_TRUE(moved.isValid());
  const QString text = moved.filePath(QStringLiteral("net.DgT"));
  QFile csv(moved.filePath(QStringLiteral("layout.CSV")));
  ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
  csv.close();
  const QByteArray v700 =
      "Halvetor Diagram Text File ver. 700\r\n\r\nl\r\n 0 0 0\r\n\r\nl\r\n 0 0 0 1 1 0 0\r\n\r\nUTDF File Names\r\n"
      "/nowhere/else/layout.CSV\r\n\r\n\r\n\r\n\r\n";
  const TDiagramTextOptions o = ParseDiagramText(v700, text);
  EXPECT_EQ(GetUTDFFileName(o.Names.LayoutTableFileName), moved.filePath(QStringLiteral("layout.CSV")));
  EXPECT_EQ(o.Names.LanesTableFileName[0], 0);
  EXPECT_EQ(DiagramTextCsvFile(o, text), moved.filePath(QStringLiteral("layout.CSV")));

  ASSERT_TRUE(QFile::remove(moved.filePath(QStringLiteral("layout.CSV"))));
  const TDiagramTextOptions gone = ParseDiagramText(v700, text);
  EXPECT_EQ(GetUTDFFileName(gone.Names.LayoutTableFileName), QStringLiteral("/nowhere/else/layout.CSV"));
  EXPECT_EQ(DiagramTextCsvFile(gone, text), moved.filePath(QStringLiteral("net.CSV")));
}

// The text file and the UTDF file beside it are one save: when the text file
// cannot take its place (a folder of its name), the UTDF file keeps its old
// bytes rather than pairing new tables with the old text.
TEST_F(DiagramTextFileMainWindow, TextAndUtdfFileAreSavedTogether) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  const QString path = dir.filePath(QStringLiteral("Pair.DgT"));
  const QString csv = dir.filePath(QStringLiteral("Pair.CSV"));
  {
    QFile old(csv);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old tables");
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Pair.DgT")));
  ASSERT_NO_FATAL_FAILURE(saveAs(path));
  QFile after(csv);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), QByteArray("old tables"));
  EXPECT_TRUE(QFileInfo(path).isDir());
  ASSERT_FALSE(sink.asked.empty());
  EXPECT_TRUE(sink.asked.back().text.contains(QStringLiteral("Pair.DgT"))) << sink.asked.back().text.toStdString();
}

// With UTDF 2.1 tables too: when the text file cannot take its place, every
// table it names keeps its old bytes.
TEST_F(DiagramTextFileMainWindow, TextAndItsTablesAreSavedTogether) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  const QString path = dir.filePath(QStringLiteral("Seven.DgT"));
  chooser.answers = {{path, kDgTSaveType + 1}};
  form->FileActions->FileSaveAs->trigger();
  QApplication::processEvents();
  const QStringList lines = DgTLines(path);
  QStringList tables;
  for (int l = 9; l < lines.size(); ++l)
    if (lines[l].contains(QLatin1Char('.'))) tables << dir.filePath(QFileInfo(lines[l]).fileName());
  ASSERT_GE(tables.size(), 3) << lines.join(u'\n').toStdString();
  for (const QString& t : tables) {
    QFile old(t);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("old table");
  }
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Seven.DgT")));
  sink.asked.clear();
  chooser.answers = {{path, kDgTSaveType + 1}};
  form->FileActions->FileSaveAs->trigger();
  QApplication::processEvents();
  for (const QString& t : tables) {
    QFile now(t);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), QByteArray("old table")) << t.toStdString();
  }
  EXPECT_TRUE(QFileInfo(path).isDir());
  EXPECT_EQ(sink.asked.size(), 1u);
}
