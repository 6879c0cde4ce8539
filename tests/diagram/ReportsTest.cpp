// The report layer and the two timings reports on the sample network: the
// datasets' walks and field values, the intersection list of the timing plan
// tables, and the PDF, text and CSV the reports are written as.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <ctime>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <functional>
#include <numeric>

#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/ReportDocument.h"
#include "diagram/Scales.h"
#include "diagram/TimingPlanTablesReport.h"
#include "diagram/TimingsReport.h"
#include "model/CycleLengths.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "tests/common/TestSupport.h"
#include "tests/diagram/DiagramFixture.h"
#include "tests/tools/SampleNetwork.h"

using namespace drawtest;

namespace {

QString pdfText(const QString& pdf) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return QString();
  QProcess p;
  p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  p.waitForFinished(60000);
  // Ligatures (the "ff" of "Offset") read back as the letters they join.
  return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

int pdfPages(const QString& pdf) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
  if (tool.isEmpty()) return -1;
  QProcess p;
  p.start(tool, {pdf});
  p.waitForFinished(60000);
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
  return -1;
}

class ReportsTest : public ::testing::Test, public DrawingTest {
 protected:
  ReportsTest() {
    samplenet::BuildSampleNetwork();
    // As after reading the file: the run-time links follow the stored ones.
    DocumentContext::instance().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    lake = Diagrams().At(0);
    main = Diagrams().At(1);
  }
  QString path(const QString& name) { return testsupport::tempRoot() + "/" + name; }
  TDiagramRoute* lake = nullptr;
  TDiagramRoute* main = nullptr;
};

TEST_F(ReportsTest, DatasetWalks) {
  ASSERT_TRUE(PresetChosenDiagrams(main));
  TTimingsReportData data;
  data.NetworkDataSet.First();
  ASSERT_EQ(data.DgmsReporting(), std::vector<TDiagramRoute*>{main});
  EXPECT_FALSE(data.NetworkDataSet.Eof());
  data.NetworkDataSet.Next();
  EXPECT_TRUE(data.NetworkDataSet.Eof());

  data.ArtDgmDataSet.First();
  ASSERT_FALSE(data.ArtDgmDataSet.Eof());
  EXPECT_EQ(data.ArtDgmDataSet[QStringLiteral("DiagramName")].toString(), main->GetCaption());
  int intersections = 0;
  for (data.IntersectDataSet.First(); !data.IntersectDataSet.Eof(); data.IntersectDataSet.Next()) ++intersections;
  EXPECT_EQ(intersections, 4);
  data.ArtDgmDataSet.Next();
  EXPECT_TRUE(data.ArtDgmDataSet.Eof());

  // Column cursors: the label column, four approaches, the unit column.
  data.ArtDgmDataSet.First();
  data.IntersectDataSet.First();
  std::vector<int> columns;
  for (data.ApproachDataSet.First(); !data.ApproachDataSet.Eof(); data.ApproachDataSet.Next())
    columns.push_back(data.ApproachDataSet[QStringLiteral("ApproachDirection")].toInt());
  EXPECT_EQ(columns, (std::vector<int>{-1, 0, 1, 2, 3, 4}));

  // The pedestrian row meets the approaches that hold its values (0 and 2).
  struct MovementColumns {
    int Movement;
    std::vector<int> Columns;
  };
  for (const MovementColumns& c :
       {MovementColumns{Through, {-1, 0, 1, 2, 3, 4}}, MovementColumns{Pedestrian, {-1, 0, 2, 4}}}) {
    data.MovementDataSet.First();
    while (data.MovementDataSet[QStringLiteral("MovementIndex")].toInt() < c.Movement) data.MovementDataSet.Next();
    if (data.MovementDataSet.Eof()) continue;  // the movement is not used here
    std::vector<int> seen;
    for (data.MovementApproachDataSet.First(); !data.MovementApproachDataSet.Eof(); data.MovementApproachDataSet.Next())
      seen.push_back(data.MovementApproachDataSet[QStringLiteral("MovementDirection")].toInt());
    EXPECT_EQ(seen, c.Columns) << "movement " << c.Movement;
  }

  // Bands: as many rows as the larger of the two directions holds.
  const auto& bands = data.ReportIntersect()->BandSetParm[BTUserSpecified][data.ReportSpeedCategory()];
  const int expectedBands = int(std::max(bands[0].BandParm.size(), bands[1].BandParm.size()));
  int bandRows = 0;
  for (data.BandDataSet.First(); !data.BandDataSet.Eof(); data.BandDataSet.Next()) {
    ++bandRows;
    for (data.BandApproachDataSet.First(); !data.BandApproachDataSet.Eof(); data.BandApproachDataSet.Next()) {
      const int column = data.BandApproachDataSet[QStringLiteral("BandDirection")].toInt();
      if (column < 0 || column > 1)
        EXPECT_EQ(data.BandApproachDataSet[QStringLiteral("BandCount")].toString(), QString()) << column;
    }
  }
  EXPECT_EQ(bandRows, expectedBands);
  EXPECT_GT(bandRows, 0) << "the sample has bands";
}

TEST_F(ReportsTest, FieldValues) {
  ASSERT_TRUE(PresetChosenDiagrams(lake));
  Preferences().UnitsOfMeasure.DistanceUnit = 0;
  TTimingsReportData data;
  data.NetworkDataSet.First();
  data.ArtDgmDataSet.First();
  data.IntersectDataSet.First();
  IntersectionLink* first = data.ReportIntersect();
  QString firstDistance;
  GetDistanceString(0, firstDistance, first->IntersectionParameters->Static.IntersectionWide.Distance);
  EXPECT_EQ(data.IntersectDataSet[QStringLiteral("Distance")].toString(), firstDistance + " from the left margin");
  data.IntersectDataSet.Next();
  EXPECT_TRUE(data.IntersectDataSet[QStringLiteral("Distance")].toString().endsWith(
      " from " + first->IntersectionParameters->NameOfIntAndID()));

  // Time-location: a blank horizontal scale and no multiplication sign.
  EXPECT_TRUE(data.ArtDgmDataSet[QStringLiteral("Scale")].toString().contains(QStringLiteral("  \u00D7  ")));
  lake->DiagramStatic.TypeOfDiagram = TimeLocation;
  EXPECT_EQ(data.ArtDgmDataSet[QStringLiteral("HScale")].toString(), QStringLiteral(" "));
  EXPECT_EQ(data.ArtDgmDataSet[QStringLiteral("Scale")].toString(),
            data.ArtDgmDataSet[QStringLiteral("VScale")].toString());
  lake->DiagramStatic.TypeOfDiagram = TimeSpace;

  // Approach cells of the second intersection, right-bound approach.
  TIntersectionParameters& p = *data.ReportIntersect()->IntersectionParameters;
  TApproachStaticRecord& as = p.Static.ApproachData[DIRight];
  TApproachTimingPlanRecord& ap = p.TimingPlan[0].ApproachData[DIRight];
  data.ApproachDataSet.First();
  data.ApproachDataSet.Next();  // approach 0
  struct LeftCase {
    bool Permitted;
    SequenceIndex Sequence;
    const char* Expected;
  };
  for (const LeftCase& c :
       {LeftCase{true, None, "Permitted"}, LeftCase{true, Lead, "Lead+Permitted"}, LeftCase{false, Lag, "Lag"}}) {
    as.ApproachWide.PermittedLeftTurn = c.Permitted;
    ap.ApproachWide.LeftPhaseSeq = c.Sequence;
    EXPECT_EQ(data.ApproachDataSet[QStringLiteral("LeftPhaseSeq")].toString(), QString::fromLatin1(c.Expected));
  }
  as.LaneGroupData[Thru].NumOfLanes = 2;
  as.LaneGroupData[Thru].Shared = 1;
  EXPECT_EQ(data.ApproachDataSet[QStringLiteral("NumOfLanesThrough")].toString(), QStringLiteral("2+"));
  // Adjusted volumes round halves to even.
  struct VolumeCase {
    uint16_t Volume;
    float Multiplier;
    int Expected;
  };
  for (const VolumeCase& c : {VolumeCase{5, 0.5f, 2}, VolumeCase{7, 0.5f, 4}, VolumeCase{100, 1.25f, 125}}) {
    ap.LaneGroupData[Thru].Volume = c.Volume;
    ap.LaneGroupData[Thru].VolumeMultiplier = c.Multiplier;
    EXPECT_EQ(data.ApproachDataSet[QStringLiteral("AdjVolumeThrough")].toInt(), c.Expected) << c.Volume;
  }
  // Booleans read Yes/No only while the report is printed.
  EXPECT_EQ(data.ApproachDataSet[QStringLiteral("PermittedLeftTurn")].typeId(), QMetaType::Bool);
  data.BeforePrint();
  EXPECT_EQ(data.ApproachDataSet[QStringLiteral("PermittedLeftTurn")].toString(), QStringLiteral("No"));
  data.AfterPrint();
  EXPECT_EQ(data.ApproachDataSet[QStringLiteral("PermittedLeftTurn")].typeId(), QMetaType::Bool);
}

TEST_F(ReportsTest, LeftHandDriveSwapsTheLaneGroupSuffixes) {
  ASSERT_TRUE(PresetChosenDiagrams(lake));
  DocumentContext::instance().LeftHandDrive = true;
  TTimingsReportData data;
  data.NetworkDataSet.First();
  data.ArtDgmDataSet.First();
  data.IntersectDataSet.First();
  data.ApproachDataSet.First();
  data.ApproachDataSet.Next();
  TApproachStaticRecord& as = data.ReportIntersect()->IntersectionParameters->Static.ApproachData[DIRight];
  as.LaneGroupData[LftTrn].IdealSaturationFlow = 1111;
  as.LaneGroupData[RghtTrn].IdealSaturationFlow = 2222;
  EXPECT_EQ(data.ApproachDataSet[QStringLiteral("IdealSatFlowLeft")].toInt(), 2222);
  EXPECT_EQ(data.ApproachDataSet[QStringLiteral("IdealSatFlowRight")].toInt(), 1111);
  DocumentContext::instance().LeftHandDrive = false;
}

// The report's phase and turn-on-red rows name the turn across traffic and
// the curb-side turn by the drive rule, as the lane-group suffixes do.
TEST_F(ReportsTest, TurnLabelsFollowTheDriveRule) {
  ASSERT_TRUE(PresetChosenDiagrams(lake));
  struct Case {
    bool leftHand;
    const char* across;
    const char* curb;
  } cases[] = {{false, "Left Turn", "Right Turn"}, {true, "Right Turn", "Left Turn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftHand);
    DocumentContext::instance().LeftHandDrive = c.leftHand;
    TTimingsReportData data;
    data.NetworkDataSet.First();
    EXPECT_EQ(data.NetworkDataSet[QStringLiteral("CrossTrafficTurnLabel")].toString(), QString::fromLatin1(c.across));
    EXPECT_EQ(data.NetworkDataSet[QStringLiteral("WithTrafficTurnLabel")].toString(), QString::fromLatin1(c.curb));
  }
  DocumentContext::instance().LeftHandDrive = false;
}

// The Done-when check: every intersection name, offset and split of the
// plan is in the PDF's text, and a new page starts for each diagram.
TEST_F(ReportsTest, TimingsReportPdfHoldsEveryIntersectionOffsetAndSplit) {
  ASSERT_TRUE(PresetChosenDiagrams(nullptr));
  TReport report;
  BuildTimingsReport(report);
  const QString out = path("timings.pdf");
  QString error;
  ASSERT_TRUE(ExportReport(report, out, &error)) << error.toStdString();
  const int pages = pdfPages(out);
  if (pages < 0) GTEST_SKIP() << "poppler-utils are not installed";
  EXPECT_EQ(pages, report.PageCount());
  EXPECT_GE(pages, 2) << "a page per diagram at least";
  const QString text = pdfText(out);
  EXPECT_TRUE(text.contains(QStringLiteral("1 of %1").arg(pages)));
  EXPECT_TRUE(text.contains(QStringLiteral("Arterial")) || text.contains(QStringLiteral("Lakeshore")));
  const int decimals = Preferences().UnitsOfMeasure.SplitDecimalPlaces;
  for (TDiagramRoute* route : {lake, main})
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectionParameters& p = *n->IntersectionParameters;
      EXPECT_TRUE(text.contains(p.NameOfIntAndID())) << p.NameOfIntAndID().toStdString();
      const TIntersectTimingPlanRecord& plan = p.TimingPlan[0];
      SetUpCycLenUnitConversionFactors(route->ArterialParameters, p.Static, plan, 0);
      const QString offset = QString::number(plan.IntersectionWide.Offset / OffsetUnitToPercent, 'f',
                                             Preferences().UnitsOfMeasure.OffsetDecimalPlaces);
      const QString unit = GetLocalOffsetUnit(p.Static) == CycFracUnitIndex::seconds ? "seconds" : "percent";
      EXPECT_TRUE(text.contains(QRegularExpression("Offset:\\s+" + offset + " " + unit)))
          << p.NameOfIntAndID().toStdString() << " offset " << offset.toStdString();
      const QString split =
          QString::number(plan.ApproachData[DIRight].MovementData[Through].Split / SplitUnitToPercent, 'f', decimals);
      const int phase = p.Static.ApproachData[DIRight].MovementData[Through].PhaseNumber;
      EXPECT_TRUE(text.contains(
          QStringLiteral("(\u03D5%1) %2").arg(phase).arg(split).normalized(QString::NormalizationForm_KC)))
          << p.NameOfIntAndID().toStdString() << " split " << split.toStdString();
    }
}

TEST_F(ReportsTest, TablesListTheSharedSignalOnceUnderItsOwnOffset) {
  std::vector<ReportIntersectEntry> list;
  std::vector<TDiagramRoute*> diagrams;
  IntersectionLink* onLake = lake->FirstIntersect[0]->NextIntersect[0]->NextIntersect[0];
  IntersectionLink* onMain = main->FirstIntersect[0]->NextIntersect[0];
  ASSERT_EQ(onLake->IntersectionParameters->Static.IntersectionWide.IDNumber, 103);
  ASSERT_EQ(onMain->IntersectionParameters->Static.IntersectionWide.IDNumber, 103);
  ASSERT_EQ(onLake->NextLinkedIntPtr[LTEverything], onMain) << "the sample's shared signal is linked";
  struct Case {
    bool LakeSideStreet, MainSideStreet;
    IntersectionLink* Expected;
  };
  for (const Case& c : {Case{false, true, onLake}, Case{true, false, onMain}, Case{true, true, onLake}}) {
    onLake->IntersectionParameters->TimingPlan[0].IntersectionWide.OffsetForSideStreet = c.LakeSideStreet;
    onMain->IntersectionParameters->TimingPlan[0].IntersectionWide.OffsetForSideStreet = c.MainSideStreet;
    BuildReportIntersectList(0, list, diagrams);
    ASSERT_EQ(list.size(), 8u);
    int shared = 0;
    for (const ReportIntersectEntry& e : list)
      if (e.Intersect == onLake || e.Intersect == onMain) {
        ++shared;
        EXPECT_EQ(e.Intersect, c.Expected);
        EXPECT_EQ(e.ArtFrame, c.Expected == onLake ? lake : main);
      }
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(diagrams, (std::vector<TDiagramRoute*>{lake, main}));
  }
  // An excluded intersection is not listed.
  lake->FirstIntersect[0]->IntersectionParameters->TimingPlan[0].IntersectionWide.ExclusionFlags =
      uint8_t(1u << TabularTimingsReportExcluded);
  BuildReportIntersectList(0, list, diagrams);
  EXPECT_EQ(list.size(), 7u);
}

TEST_F(ReportsTest, TimingRowsOfAnIntersectionInTwoPlans) {
  IntersectionLink* node = lake->FirstIntersect[0];
  for (int plan : {0, 1}) {
    const TIntersectionTimingsTable table({lake, node}, plan);
    ASSERT_GE(table.RowCount(), 4);
    EXPECT_EQ(table.TimingName(0), QStringLiteral("CL"));
    EXPECT_EQ(table.TimingName(1), QStringLiteral("Ofs"));
    const double cycle = DocumentContext::instance().NetworkTimingPlan[size_t(plan)].CycleLength;
    EXPECT_EQ(table.TimingValue(0), QStringLiteral("%1s").arg(cycle)) << plan;
    const QChar offsetUnit =
        GetLocalOffsetUnit(node->IntersectionParameters->Static) == CycFracUnitIndex::seconds ? u's' : u'%';
    EXPECT_TRUE(table.TimingValue(1).endsWith(offsetUnit)) << table.TimingValue(1).toStdString();
    for (int row = 3; row < table.RowCount(); ++row) {
      EXPECT_TRUE(table.TimingName(row).startsWith(QStringLiteral("\u03D5"))) << row;
      EXPECT_FALSE(table.TimingValue(row).isEmpty()) << row;
    }
    // The first ring opens the complete sequence.
    ASSERT_FALSE(table.FirstRingSequence.empty());
    EXPECT_EQ(table.FirstRingSequence.front().PhaseNumber, table.CompleteSequence.front().PhaseNumber);
  }
  // Splits carry the first letter of the intersection's own unit.
  auto& wide = node->IntersectionParameters->Static.IntersectionWide;
  wide.IntersectionOverrides = kOverrideSplitUnit;
  for (auto [unit, letter] : {std::pair{CycFracUnitIndex::seconds, u's'}, std::pair{CycFracUnitIndex::percent, u'%'}}) {
    wide.OverridingSplitUnit = unit;
    const TIntersectionTimingsTable table({lake, node}, 0);
    EXPECT_TRUE(table.TimingValue(3).endsWith(QChar(letter))) << table.TimingValue(3).toStdString();
  }
}

TEST_F(ReportsTest, TablesReportKeepsTheCurrentPlanAndDocumentState) {
  DocumentContext& doc = DocumentContext::instance();
  doc.NetworkStatic.CurrentTimingPlan = 0;
  doc.DocumentSaved = true;
  // The diagrams' pictures label no intersection: a name in the text is the table's.
  Preferences().LayoutParams.setLabelIntersectName(false);
  TReport report;
  BuildTimingPlanTablesReport(report, {0, 1}, true);
  EXPECT_EQ(doc.NetworkStatic.CurrentTimingPlan, 0);
  EXPECT_TRUE(doc.DocumentSaved);
  const QString csv = report.ToCsv();
  EXPECT_TRUE(csv.contains(QStringLiteral("AM Peak"))) << csv.left(400).toStdString();
  EXPECT_TRUE(csv.contains(QStringLiteral("PM Peak")));
  EXPECT_TRUE(csv.contains(QStringLiteral(",CL,Ofs,")));
  const QString out = path("tables.pdf");
  QString error;
  ASSERT_TRUE(ExportReport(report, out, &error)) << error.toStdString();
  const int pages = pdfPages(out);
  if (pages < 0) GTEST_SKIP() << "poppler-utils are not installed";
  EXPECT_EQ(pages, report.PageCount());
  const QString text = pdfText(out);
  EXPECT_TRUE(text.contains(QStringLiteral("Lakeshore Blvd & Oak Street")));
  // The shared signal is listed under one of its diagrams only, its
  // heading once with each of the two plans.
  const qsizetype own = text.count(QStringLiteral("Lakeshore Blvd & Main Street"));
  const qsizetype other = text.count(QStringLiteral("Main St & Lakeshore Boulevard"));
  EXPECT_TRUE(own == 0 || other == 0) << "the shared signal is listed under both its diagrams";
  EXPECT_EQ(own + other, 2) << "the shared signal is headed once in each plan";
}

// Every export the reports' filters are meant to have is either offered by
// the preview or named by the README as not available: the README's list of
// what is not built leaves none out.
TEST(ReportExportsReadme, NamesEveryExportNotBuilt) {
  QFile readme(QStringLiteral(CORVANTA_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll()).simplified();
  const QRegularExpression notBuilt(QStringLiteral("exports them as [^.]*the ([^.()]*) exports are not available"));
  const QRegularExpressionMatch m = notBuilt.match(text);
  ASSERT_TRUE(m.hasMatch()) << "the README's sentence on the reports' exports";
  const QString missingList = m.captured(1);
  struct Filter {
    const char* name;       // as the README names it
    const char* extension;  // written by the preview's export, or null
  } filters[] = {{"spreadsheet", "xls"}, {"XML", "xml"}, {"e-mail", nullptr}, {"ODS", "ods"}, {"ODT", "odt"},
                 {"PDF", "pdf"},         {"DBF", "dbf"}, {"BIFF", nullptr},   {"HTML", "html"}, {"RTF", "rtf"},
                 {"BMP", "bmp"},         {"JPEG", "jpg"}, {"TIFF", "tif"},    {"GIF", "gif"},  {"text", "txt"},
                 {"CSV", "csv"}};
  for (const Filter& f : filters) {
    bool offered = false;
    for (const ReportExportType& t : ReportExportTypes())
      offered = offered || (f.extension && QLatin1String(t.Extension) == QLatin1String(f.extension));
    const bool named = missingList.contains(
        QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QString::fromLatin1(f.name)))));
    EXPECT_NE(offered, named) << f.name << (offered ? " is offered but named as not available"
                                                    : " is neither offered nor named as not available");
  }
}

TEST_F(ReportsTest, ExportsByExtension) {
  TReport report;
  report.Title = QStringLiteral("Fixture");
  report.FooterText = QStringLiteral("/tmp/Fixture.Dgm");
  report.CurrentGroup = QStringLiteral("Group A");
  report.AddHeading(QStringLiteral("Heading, with comma"));
  report.AddFields({{QStringLiteral("Cycle Length:"), QStringLiteral("100 seconds")}});
  report.AddTable({{{QStringLiteral("a")}, {QStringLiteral("b")}}, {{QStringLiteral("1")}, {QStringLiteral("2")}}});
  report.AddPageBreak();
  report.CurrentGroup = QStringLiteral("Group B");
  report.AddLine(QStringLiteral("Second page"));
  EXPECT_EQ(report.PageCount(), 2);
  EXPECT_EQ(report.ToCsv(), QStringLiteral("Group A,\"Heading, with comma\"\nGroup A,Cycle Length:,100 seconds\n"
                                           "Group A,a,b\nGroup A,1,2\nGroup B,Second page\n"));
  EXPECT_EQ(report.ToPlainText(),
            QStringLiteral("Heading, with comma\nCycle Length: 100 seconds\na  b\n1  2\n\fSecond page\n"));
  QString error;
  struct Case {
    const char* Name;
    bool Written;
  };
  for (const Case& c : {Case{"r.pdf", true}, Case{"r.html", true}, Case{"r.txt", true}, Case{"r.csv", true},
                        Case{"r.odt", true}, Case{"r.png", true}, Case{"r.xls", false}, Case{"r.rtf", false}}) {
    const QString out = path(QString::fromLatin1(c.Name));
    EXPECT_EQ(ExportReport(report, out, &error), c.Written) << c.Name;
    EXPECT_EQ(QFile::exists(out), c.Written) << c.Name;
    if (!c.Written) {
      EXPECT_TRUE(error.contains(QStringLiteral("cannot be written"))) << error.toStdString();
    }
  }
  EXPECT_TRUE(QFile::exists(path("r-2.png"))) << "the second page beside the first";
  const int pages = pdfPages(path("r.pdf"));
  if (pages < 0) GTEST_SKIP() << "poppler-utils are not installed";
  EXPECT_EQ(pages, 2);
  const QString text = pdfText(path("r.pdf"));
  EXPECT_TRUE(text.contains(QStringLiteral("2 of 2")));
  EXPECT_TRUE(text.contains(QStringLiteral("/tmp/Fixture.Dgm")));
  EXPECT_TRUE(text.contains(QStringLiteral("Second page")));
}

// ---------------------------------------------------------------------------
// Pages laid out one section at a time

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The timings report of generated arteries of three signals (three pages each).
TReport generatedTimingsReport(int arteries) {
  samplenet::BuildGeneratedNetwork(arteries, 3, 1);
  TReport report;
  if (PresetChosenDiagrams(nullptr)) BuildTimingsReport(report);
  return report;
}

// Fastest of three prints into a PDF in memory, CPU seconds; pages printed.
double printSeconds(const TReport& report, int& pages) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    const double start = cpuSeconds();
    pages = report.Print(pdf);
    best = std::min(best, cpuSeconds() - start);
  }
  return best;
}

// Four times the pages take about four times as long (each page laid out and
// painted with its own part of the report, not the whole report per page,
// which would take about eighteen times as long). The bound leaves room for
// a machine busy with other tests under the sanitizers, where caches are
// shared and four times the pages have taken eight times the CPU time.
TEST_F(ReportsTest, PrintingTakesTimeInProportionToThePages) {
  int fewPages = 0, manyPages = 0;
  const double few = printSeconds(generatedTimingsReport(5), fewPages);
  const double many = printSeconds(generatedTimingsReport(20), manyPages);
  EXPECT_GE(manyPages, 4 * fewPages - 4);
  EXPECT_LT(many, 11 * few) << few << " s for " << fewPages << " pages, " << many << " s for " << manyPages;
}

// Section n (from 0) of a report of sections: a page break before each but
// the first, and its heading kept with what follows.
void addSection(TReport& report, int section) {
  if (section > 0) report.AddPageBreak();
  report.AddHeading(QStringLiteral("Section %1").arg(section + 1));
  report.KeepLastWithNext();
}

// A part of a section: a note of words repeated the number of times given,
// then the part's heading kept with what follows.
void addPart(TReport& report, int words, const QString& heading) {
  report.AddLine(QString(QStringLiteral("Words of a note. ")).repeated(words));
  report.AddHeading(heading);
  report.KeepLastWithNext();
}

// A report of sections (page breaks), headings kept with what follows, tables
// that cross page ends and lines of several lengths: each page painted from
// its own section is the page of the whole report's layout (the image export
// paints that), below the header with its time of day.
TEST_F(ReportsTest, PagesPaintedAloneAreThePagesOfTheWholeLayout) {
  TReport report;
  report.Title = QStringLiteral("Sections");
  report.FooterText = QStringLiteral("/tmp/Sections.Dgm");
  for (int section = 0; section < 20; ++section) {
    addSection(report, section);
    for (int part = 0; part < 3 + section % 4; ++part) {
      addPart(report, 5 + 17 * ((section + part) % 4), QStringLiteral("Table %1.%2").arg(section + 1).arg(part + 1));
      std::vector<std::vector<ReportTableCell>> rows;
      for (int r = 0; r < 12 + 9 * part; ++r)
        rows.push_back({{QStringLiteral("Row %1").arg(r + 1)}, {QString::number(r * 37 % 101)}});
      report.AddTable(rows);
    }
  }
  const int pages = report.PageCount();
  // Past 64 pages too, where positions in the layout repeat.
  ASSERT_GT(pages, 66);
  const QString out = path("sections.png");
  QString error;
  ASSERT_TRUE(ExportReport(report, out, &error)) << error.toStdString();
  const int headerRows = 150 * 6 / 10;  // the header line with the time of day, at 150 dpi
  for (int page = 0; page < pages; ++page) {
    if (page > 6 && page < 60) continue;
    SCOPED_TRACE(page + 1);
    const QString file = page == 0 ? out : path(QStringLiteral("sections-%1.png").arg(page + 1));
    QImage whole(file);
    ASSERT_FALSE(whole.isNull());
    QImage alone = report.PageImage(page, 150);
    ASSERT_EQ(alone.size(), whole.size());
    whole = whole.convertToFormat(QImage::Format_RGB32);
    alone = alone.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = headerRows; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) differing += whole.pixel(x, y) != alone.pixel(x, y);
    EXPECT_EQ(differing, 0);
  }
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("sections-%1.png").arg(pages + 1))));
}

// A progress that answers Cancel at its stopAt-th step (never with 0).
class StepsSeen : public ReportPrintProgress {
 public:
  explicit StepsSeen(int stopAt = 0) : stopAt_(stopAt) {}
  std::vector<int> steps;

 protected:
  bool OnStep(int done, int total) override {
    EXPECT_EQ(total, 1000);
    steps.push_back(done);
    return stopAt_ <= 0 || int(steps.size()) < stopAt_;
  }

 private:
  int stopAt_;
};

// The progress of a print: steps up to the whole, and a stop at the first
// step leaves the print at no page and the PDF export without a file.
TEST_F(ReportsTest, PrintProgressStepsAndStops) {
  TReport report = generatedTimingsReport(3);
  std::vector<int> steps;
  {
    StepsSeen progress;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    const int printed = report.Print(pdf);
    EXPECT_EQ(printed, report.PageCount());
    steps = progress.steps;
  }
  ASSERT_FALSE(steps.empty());
  EXPECT_LT(steps.front(), 500) << "the pages are made, then painted";
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps.back(), 1000);
  EXPECT_EQ(ReportPrintProgress::Current(), nullptr);

  for (int stopAt : {1, 5}) {
    SCOPED_TRACE(stopAt);
    StepsSeen progress(stopAt);
    const QString out = path(QStringLiteral("stopped-%1.pdf").arg(stopAt));
    QString error;
    EXPECT_FALSE(ExportReport(report, out, &error));
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_EQ(int(progress.steps.size()), stopAt) << "no step after the stop";
    EXPECT_FALSE(QFile::exists(out));
    report.Blocks.back().Text += QStringLiteral(" ");  // its pages made again next time
  }
}

// The pages are made again when the blocks change after a count or a print.
TEST_F(ReportsTest, PagesFollowChangesOfTheBlocks) {
  TReport report;
  report.AddHeading(QStringLiteral("Heading"));
  report.AddLine(QStringLiteral("Short"));
  EXPECT_EQ(report.PageCount(), 1);
  report.AddPageBreak();
  report.AddLine(QStringLiteral("Second page"));
  EXPECT_EQ(report.PageCount(), 2);
  report.Blocks[1].Text = QString(QStringLiteral("A long line of words. ")).repeated(3000);
  const int longer = report.PageCount();
  EXPECT_GT(longer, 3);
  TReport copy = report;
  copy.Blocks.resize(2);
  EXPECT_EQ(copy.PageCount(), longer - 1);
  EXPECT_EQ(report.PageCount(), longer);
}

}  // namespace

namespace {

// Sets the pagination that lays out each section whole after every page end
// it puts in, for its life.
struct WholeSectionPagination {
  WholeSectionPagination() { ReportPaginationLaysOutWholeSections = true; }
  ~WholeSectionPagination() { ReportPaginationLaysOutWholeSections = false; }
};

// A report of shapes that meet page ends: sections of kept headings, notes of
// several lengths and tables with a heading row, one table three pages long,
// a field list longer than a page, pictures that do not fit below their
// headings, a run of kept lines longer than the first pass lays out, and
// blocks that do not show (an empty table and field list) inside kept runs.
TReport shapesReport() {
  TReport report;
  report.Title = QStringLiteral("Shapes");
  report.FooterText = QStringLiteral("/tmp/Shapes.Dgm");
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  for (int section = 0; section < 14; ++section) {
    addSection(report, section);
    for (int part = 0; part < 4 + section % 5; ++part) {
      addPart(report, 3 + 23 * ((section + part) % 3), QStringLiteral("Part %1.%2").arg(section + 1).arg(part + 1));
      if ((section + part) % 4 == 1) {
        report.AddTable({});
        report.KeepLastWithNext();
        report.AddFields({});
        report.KeepLastWithNext();
        report.AddPicture(picture, 150, 60 + 15 * (part % 4));
        report.KeepLastWithNext();
      }
      std::vector<std::vector<ReportTableCell>> rows = {{{QStringLiteral("Heading"), true}, {QStringLiteral("Value")}}};
      for (int r = 0; r < 6 + 11 * ((section * 3 + part) % 5); ++r)
        rows.push_back({{QStringLiteral("Row %1").arg(r + 1)},
                        {QStringLiteral("%1\nsecond line").arg(r * 37 % 101), false, Qt::AlignHCenter}});
      report.AddTable(rows, {40, 60}, 1);
    }
    if (section == 5) {
      for (int k = 0; k < 70; ++k) {
        report.AddLine(QStringLiteral("Kept line %1").arg(k + 1));
        report.KeepLastWithNext();
      }
      std::vector<std::vector<ReportTableCell>> rows;
      for (int r = 0; r < 150; ++r) rows.push_back({{QStringLiteral("Long table row %1").arg(r + 1)}});
      report.AddTable(rows);
      std::vector<std::pair<QString, QString>> fields;
      for (int f = 0; f < 90; ++f) fields.push_back({QStringLiteral("Field %1:").arg(f + 1), QString::number(f * 7)});
      report.AddFields(fields);
    }
  }
  return report;
}

// The blocks of a report's whole layout, one line each: a page break before
// it, whether it sits in a table (and the table's heading rows), its text.
QStringList layoutLines(const TReport& report, int& layoutPages) {
  QTextDocument document;
  report.Layout(document);
  layoutPages = document.pageCount();
  QStringList lines;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    QTextCursor cursor(b);
    const QTextTable* table = cursor.currentTable();
    lines << QStringLiteral("%1%2 %3")
                 .arg(b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore ? "break " : "")
                 .arg(table ? QStringLiteral("table(%1)").arg(table->format().headerRowCount()) : QString())
                 .arg(b.text());
  }
  return lines;
}

}  // namespace

// The page ends are found from layouts that start at the last page end put
// in, a few pages' worth each: the pages are those of the plain way, which
// lays out each section whole again after every page end it puts in (the
// same breaks and table cuts, the same page count), and the report's page
// count is that of its whole layout, past its 64th page too.
TEST_F(ReportsTest, PageEndsAreThoseOfSectionsLaidOutWholeAfterEachBreak) {
  struct Case {
    const char* name;
    std::function<TReport()> build;
  };
  const std::vector<Case> cases = {
      {"sample's timings",
       [] {
         TReport report;
         if (PresetChosenDiagrams(nullptr)) BuildTimingsReport(report);
         return report;
       }},
      {"sample's tables",
       [] {
         TReport report;
         std::vector<int> plans(DocumentContext::instance().NetworkTimingPlan.size());
         std::iota(plans.begin(), plans.end(), 0);
         BuildTimingPlanTablesReport(report, plans, true);
         return report;
       }},
      {"shapes", [] { return shapesReport(); }},
      // The sample gives way to generated arteries here.
      {"timings of 24-signal arteries",
       [] {
         samplenet::BuildGeneratedNetwork(2, 24, 1);
         TReport report;
         if (PresetChosenDiagrams(nullptr)) BuildTimingsReport(report);
         return report;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TReport built = c.build();
    TReport fast = built, plain = built;
    int fastLayoutPages = 0, plainLayoutPages = 0, plainPages = 0;
    const int fastPages = fast.PageCount();
    const QStringList fastLines = layoutLines(fast, fastLayoutPages);
    QStringList plainLines;
    {
      WholeSectionPagination whole;
      plainPages = plain.PageCount();
      plainLines = layoutLines(plain, plainLayoutPages);
    }
    EXPECT_GT(fastPages, 1);
    EXPECT_EQ(fastPages, plainPages);
    EXPECT_EQ(fastLayoutPages, fastPages);
    EXPECT_EQ(plainLayoutPages, plainPages);
    ASSERT_EQ(fastLines.size(), plainLines.size());
    for (qsizetype k = 0; k < fastLines.size(); ++k)
      ASSERT_EQ(fastLines[k].toStdString(), plainLines[k].toStdString()) << "block " << k;
    EXPECT_GT(fastLines.filter(QStringLiteral("break ")).size(), 0);
    if (c.name == std::string("shapes")) EXPECT_GT(fastPages, 66) << "past the 64th page";
  }
}
