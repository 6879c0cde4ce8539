// The external nodes an export invents for legs without a neighbour, placed
// from the mean link length, come back at the same place and number when the
// export is read and exported again, in feet and in metres: two signals
// 1200 ft apart (365.8 m written, 1199.9 ft read back), their cross streets'
// ends not in the diagram file. Through dgmtool, with the units of the
// settings a user of metric units has.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <set>
#include <utility>

#include "tests/utdf/UtdfTwoPlainSignals.h"
#include "appbase/PreferenceRecords.h"
#include "platform/Registry.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "tests/utdf/UtdfImportFixture.h"

// Named: the test programs are built as unity files.
namespace inventednodestrip {

using utdftool::dgmtool;
using utdftool::readText;

// Signals 1 and 2 on Main Street, crossed by First and Second Avenue; the
// external nodes 11 to 16 at the ends of the four streets.
QString shape() {
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
      "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside "
      "Radius,Roundabout Lanes,Circle Speed\r\n1,0,1000,1000,0,,,,,,\r\n2,0,2200,1000,0,,,,,,\r\n"
      "11,1,300,1000,0,,,,,,\r\n12,1,2900,1000,0,,,,,,\r\n13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n"
      "15,1,2200,300,0,,,,,,\r\n16,1,2200,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,1,700,700,700,1200,,,,\r\nSpeed,1,30,30,40,40,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nName,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,700,700,1200,700,,,,\r\nSpeed,2,30,30,40,40,,,,\r\n");
  t += utdfshape::TwoPlainSignalsEndLinks(QStringLiteral("700"), QStringLiteral("30"), QStringLiteral("30"));
  t += utdfshape::TwoPlainSignalsTables();
  return t + QStringLiteral("\r\n");
}

// The external nodes of a combined file: "id,x,y" each.
QStringList externalNodes(const QString& file) {
  QStringList out;
  bool inNodes = false;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) inNodes = line == QStringLiteral("[Nodes]");
    const QStringList cells = line.split(u',');
    if (inNodes && cells.size() > 3 && cells[1] == QStringLiteral("1"))
      out << QStringList{cells[0], cells[2], cells[3]}.join(u',');
  }
  return out;
}

TEST(UtdfInventedNodesTrip, ExternalNodesAnExportInventsComeBackAtTheSamePlaceAndNumber) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The settings of a user of metric units.
  const QString metric = dir.filePath(QStringLiteral("metric.reg"));
  {
    PreferenceRecords p = Preferences();
    p.UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::meter);
    p.UnitsOfMeasure.VehicleLengthUnit = uint8_t(DistUnitIndex::meter);
    p.UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::kph);
    std::unique_ptr<SettingsStore> store = makeFileSettingsStore(metric);
    ASSERT_TRUE(SaveConfiguration(p, store.get()));
  }
  const QString in = dir.filePath(QStringLiteral("in.csv"));
  ASSERT_TRUE(utdfcorridor::writeText(in, shape()));
  const struct {
    const char* units;
    QStringList settings;
  } cases[] = {{"feet", {}}, {"metres", {QStringLiteral("--settings"), metric}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    const QString work = dir.filePath(QString::fromLatin1(c.units));
    ASSERT_TRUE(QDir().mkpath(work));
    QString said;
    const auto run = [&](const QString& command, const QString& from, const QString& to) {
      return dgmtool(QStringList{command, from, to} + c.settings, &said);
    };
    // The file read, saved as a diagram file (which keeps no external node),
    // exported; then three times the export read and exported again.
    QStringList exports;
    QString diagram = work + QStringLiteral("/0.Dgm");
    ASSERT_TRUE(run(QStringLiteral("import-utdf"), in, diagram)) << said.toStdString();
    for (int k = 1; k <= 3; ++k) {
      const QString csv = work + QStringLiteral("/%1.csv").arg(k);
      ASSERT_TRUE(run(QStringLiteral("utdf"), diagram, csv)) << said.toStdString();
      exports << readText(csv);
      diagram = work + QStringLiteral("/%1.Dgm").arg(k);
      ASSERT_TRUE(run(QStringLiteral("import-utdf"), csv, diagram)) << said.toStdString();
    }
    // What the shape is for: the export places the six ends itself.
    const QStringList first = externalNodes(exports[0]);
    ASSERT_EQ(first.size(), 6) << exports[0].toStdString();
    for (int k = 1; k < 3; ++k) {
      EXPECT_EQ(externalNodes(exports[k]).join(u' ').toStdString(), first.join(u' ').toStdString())
          << "export " << k + 1;
      EXPECT_TRUE(exports[k] == exports[0]) << "export " << k + 1 << " differs from the first";
    }
  }
}

using utdftool::WriteInterCardinalSettings;

// The diagram file dgm with its own export csv merged back by dgmtool with
// the settings: true when the merged file is dgm's plain copy, byte for
// byte. What the tool said goes to said.
bool mergeOfOwnExportChangesNoByte(const QString& dgm, const QString& csv, const QString& settings, QString* said) {
  const QStringList with{QStringLiteral("--settings"), settings};
  const QString plain = dgm + QStringLiteral(".plain.Dgm"), merged = dgm + QStringLiteral(".merged.Dgm");
  if (!dgmtool(QStringList{QStringLiteral("copy"), dgm, plain} + with, said) ||
      !dgmtool(QStringList{QStringLiteral("merge-utdf"), dgm, csv, merged} + with, said))
    return false;
  const QByteArray kept = testsupport::readFile(plain);
  return !kept.isEmpty() && testsupport::readFile(merged) == kept;
}

// A file read, then three times exported and the export read back, with the
// given settings: the three exports, or what the tool said when it failed.
struct ThreeExports {
  QStringList exports;
  QString said;
  bool ok = false;
};

ThreeExports threeExports(const QString& in, const QString& work, const QString& settings) {
  ThreeExports t;
  const QStringList with{QStringLiteral("--settings"), settings};
  QString from = in;
  for (int k = 1; k <= 3; ++k) {
    const QString dgm = work + QStringLiteral("/%1.Dgm").arg(k), csv = work + QStringLiteral("/%1.csv").arg(k);
    if (!dgmtool(QStringList{QStringLiteral("import-utdf"), from, dgm} + with, &t.said) ||
        !dgmtool(QStringList{QStringLiteral("utdf"), dgm, csv} + with, &t.said))
      return t;
    t.exports << readText(csv);
    from = csv;
  }
  t.ok = true;
  return t;
}

// Three plain signals of the small corridor, 1320 ft apart, on a Main
// Street laid along bearings (degrees east of north) First from signal 1 to
// 2 and Second from 2 to 3; each avenue square to the street (at signal 2 to
// the bisector of the bend), its ends and those of Main Street 700 ft out.
// Every leg ends at an external node, which a diagram file does not keep:
// the export invents them all. The file labels its legs NB, SB, EB and WB
// as the corridor does before it is bent. tee: signal 2 is a T, its avenue
// only on the left of Main Street (travelling from 1 to 3), which runs one
// way there, from 1 to 3, in phase 1; the avenue turns left into it in 2.
QString bentCorridor(double first, double second, bool tee) {
  utdfsmall::Signal middle = utdfsmall::PlainSignal(2);
  if (tee) {
    middle.southLeg = false;
    middle.phases = {{1, 111, 45, 0}, {2, 112, 45, 45}};
    middle.lanes = {{QStringLiteral("EBT"), {2, 1}}, {QStringLiteral("SBL"), {1, 2}}};
  }
  const QString file = utdfsmall::Corridor{{utdfsmall::PlainSignal(1), middle, utdfsmall::PlainSignal(3)}}.text();
  const double a1 = first * M_PI / 180, a2 = second * M_PI / 180;
  const double bend = std::atan2(std::sin(a1) + std::sin(a2), std::cos(a1) + std::cos(a2));
  // The corridor's x runs along Main Street from signal 1 (x = 1000), its y
  // to the left of travel from 1 to 3.
  const auto place = [&](double x, double y) {
    const double s = x - 1000, h = y - 1000, at = 1320;
    double px = 0, py = 0, heading = a1;
    if (s <= at) {
      px = s * std::sin(a1);
      py = s * std::cos(a1);
      if (s == at) heading = bend;
    } else {
      px = at * std::sin(a1) + (s - at) * std::sin(a2);
      py = at * std::cos(a1) + (s - at) * std::cos(a2);
      heading = a2;
    }
    return std::pair{10000 + px - h * std::cos(heading), 10000 + py + h * std::sin(heading)};
  };
  QStringList out;
  QString sectionName;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) sectionName = line;
    QStringList cells = line.split(u',');
    bool node = false;
    if (cells.size() > 3) cells[0].toInt(&node);
    if (sectionName == QStringLiteral("[Nodes]") && node) {
      const auto [x, y] = place(cells[2].toDouble(), cells[3].toDouble());
      cells[2] = QString::number(std::round(x), 'f', 0);
      cells[3] = QString::number(std::round(y), 'f', 0);
    }
    out << cells.join(u',');
  }
  return out.join(QStringLiteral("\r\n"));
}

// Each approach of a signal as lanes, vehicles and link speed, in an order
// of their own: labels may change, what they carry may not.
std::string approachTotals(const corridorcheck::Table& t, int id) {
  std::set<QString> factors;
  QStringList out;
  for (const corridorcheck::ApproachTotals& a : corridorcheck::Approaches(t, id, &factors))
    out << QStringLiteral("%1 lanes %2 veh %3 mph").arg(a.lanes).arg(a.volume).arg(a.speed);
  return out.join(QStringLiteral("; ")).toStdString();
}

// With inter-cardinal labels, a signal that no crossing diagram holds labels
// its side street from the geometry alone, whichever way a read of the
// export draws its diagram: every external node the export invents comes
// back at the same place and number on every trip, and the export of a
// read export writes the same bytes. Main Street straight or bent, at
// bearings off the compass axes, each drawn both ways (turned half round);
// bent sharply enough that its two legs at signal 2 take labels a quarter
// turn or more apart, its approaches there keep their lanes on every trip.
// Signal 2 a T whose stem turns left into one-way Main Street, in one ring
// with it: the import draws Main Street on into the stem, so the T's two
// legs along Main Street lie on two diagrams, a read export drawing them
// the other way round than the file. The ends the export invents there
// (one on each diagram) may not move or swap numbers; nor where Main
// Street doubles back at the T, its two legs taking one label. Without the
// T, the first export merged back onto the diagram file it was written from
// changes no byte of it. Figures printed.
TEST(UtdfInventedNodesTrip, InterCardinalLabelsAndInventedNodesHoldWhicheverWayTheDiagramIsDrawn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString settings = dir.filePath(QStringLiteral("intercardinal.reg"));
  ASSERT_TRUE(WriteInterCardinalSettings(settings));
  const struct {
    double first, second;
    bool tee;
  } cases[] = {{20, 20, false},      {200, 200, false},    {45, 45, false},      {225, 225, false}, {60, 60, false},
               {240, 240, false},    {120, 120, false},    {300, 300, false},    {160, 160, false}, {340, 340, false},
               {100, 40, false},     {280, 220, false},    {160, 120, false},    {340, 300, false}, {45, 100, false},
               {225, 280, false},    {20, 60, false},      {200, 240, false},    {30, 80, false},   {210, 260, false},
               {10, 70, false},      {190, 250, false},    {60, 20, false},      {240, 200, false}, {93.5, 93.5, true},
               {273.5, 273.5, true}, {356.5, 356.5, true}, {176.5, 176.5, true}, {0, 160, true},    {180, 340, true},
               {90, 250, true},      {270, 70, true}};
  int fixed = 0, merged = 0, kept = 0;
  for (const auto& c : cases) {
    const QString name = QStringLiteral("bearings %1 and %2%3")
                             .arg(c.first)
                             .arg(c.second)
                             .arg(c.tee ? QStringLiteral(", a T") : QString());
    SCOPED_TRACE(name.toStdString());
    const QString work = dir.filePath(QStringLiteral("%1-%2-%3").arg(c.first).arg(c.second).arg(int(c.tee)));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = work + QStringLiteral("/in.csv");
    ASSERT_TRUE(utdfcorridor::writeText(in, bentCorridor(c.first, c.second, c.tee)));
    const ThreeExports t = threeExports(in, work, settings);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // Every approach of every signal, Main Street's at the bend too, keeps
    // its lanes and vehicles, whatever its label. The T's stem has no place
    // in the diagrams (its street is drawn on to Main Street): the import
    // names it as left out, and the T keeps what the first export wrote.
    const corridorcheck::Table file = corridorcheck::Parse(readText(in));
    for (int k = 0; k < 3; ++k)
      for (int id : {1, 2, 3})
        EXPECT_EQ(approachTotals(corridorcheck::Parse(t.exports[k]), id),
                  approachTotals(c.tee && id == 2 ? corridorcheck::Parse(t.exports[0]) : file, id))
            << "signal " << id << ", export " << k + 1;
    if (c.tee) {
      EXPECT_NE(approachTotals(corridorcheck::Parse(t.exports[0]), 2), std::string()) << t.exports[0].toStdString();
      EXPECT_TRUE(t.said.contains(QStringLiteral("Node #2: the"))) << t.said.toStdString();
    }
    // What the shape is for: the export invents every end of the three
    // avenues and of Main Street; at the T, the ends of the two streets it
    // is drawn on.
    const QStringList first = externalNodes(t.exports[0]);
    EXPECT_EQ(first.size(), 8) << t.exports[0].toStdString();
    for (int k = 1; k < 3; ++k)
      EXPECT_EQ(externalNodes(t.exports[k]).join(u' ').toStdString(), first.join(u' ').toStdString())
          << "export " << k + 1;
    EXPECT_EQ(testsupport::firstDifference(t.exports[1].toLatin1(), t.exports[2].toLatin1()), std::string())
        << "the export of the read second export";
    fixed += t.exports[0] == t.exports[1];
    // Not the T, whose stem the diagrams leave out: its merge changes the
    // file with the default labels too.
    if (c.tee) continue;
    ++merged;
    QString said;
    const bool unchanged =
        mergeOfOwnExportChangesNoByte(work + QStringLiteral("/1.Dgm"), work + QStringLiteral("/1.csv"), settings, &said);
    EXPECT_TRUE(unchanged) << "the merge of the document's own export changed the diagram file: " << said.toStdString();
    kept += unchanged;
  }
  std::printf("inter-cardinal labels, %d shapes: second export the first's: %d; of %d merged (not the T), the merge "
              "of the own export changes no byte: %d\n",
              int(std::size(cases)), fixed, merged, kept);
}

// The corridors with inter-cardinal labels: the external nodes the first
// export invents come back at the same place and number in the second, and
// the export of a read export writes the same bytes.
class UtdfInterCardinalCorridor : public ::testing::TestWithParam<const char*> {};

TEST_P(UtdfInterCardinalCorridor, InventedNodesComeBackAndTheSecondTripWritesTheSameBytes) {
  const char* name = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString settings = dir.filePath(QStringLiteral("intercardinal.reg"));
  ASSERT_TRUE(WriteInterCardinalSettings(settings));
  const ThreeExports t = threeExports(utdfcorridor::Path(name), dir.path(), settings);
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  EXPECT_EQ(externalNodes(t.exports[1]).join(u' ').toStdString(), externalNodes(t.exports[0]).join(u' ').toStdString());
  EXPECT_EQ(testsupport::firstDifference(t.exports[1].toLatin1(), t.exports[2].toLatin1()), std::string());
}

INSTANTIATE_TEST_SUITE_P(Corridors, UtdfInterCardinalCorridor,
                         ::testing::Values("camp-verde.csv", "cortaro-pm-peak.csv", "grand-ave-bonus-md.csv",
                                           "i19-ruby-am-110.csv", "i19-ruby-midday-130.csv", "kingman.csv",
                                           "l303-rephase.csv", "lake-havasu.csv", "parker.csv", "payson.csv",
                                           "phoenix-01.csv", "phoenix-ayres-glendale.csv",
                                           "phoenix-glendale-kittelson.csv", "phoenix-i10.csv",
                                           "phoenix-i17-camelback.csv", "us60-mcdowell-l101-sat.csv"));

// A document whose two diagrams both hold one stretch of Main Street: the
// corridor of four signals 1000, 2000 and 3000 ft apart, and a diagram of
// its west end, signals 1 and 2, as a user draws one to study a part. The
// export writes that link once, and its read back holds it once: the
// external nodes the export invents (placed from the mean of the shorter
// half of the links) come back at the same place and number on every trip,
// as does every other byte. Through dgmtool from the diagram file on.
class UtdfInventedNodesOfTwoDiagrams : public UtdfExchangeTest {};

TEST_F(UtdfInventedNodesOfTwoDiagrams, AStretchTwoDiagramsHoldMovesNoInventedNode) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("in.csv"));
  ASSERT_TRUE(utdfcorridor::writeText(
      in, utdfsmall::Corridor{{utdfsmall::PlainSignal(1), utdfsmall::PlainSignal(2), utdfsmall::PlainSignal(3),
                               utdfsmall::PlainSignal(4)}}
              .text()));
  ASSERT_TRUE(ReadUnknownFile(in, true, false));
  ASSERT_EQ(Diagrams().Count(), 1);
  TDiagramRoute* main = Diagrams().At(0);
  // The placed moved apart: 1000, 2000 and 3000 ft.
  const float x[4] = {1000, 2000, 4000, 7000};
  std::vector<IntersectionLink*> placed;
  for (IntersectionLink* p = main->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) placed.push_back(p);
  ASSERT_EQ(placed.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    auto& wide = placed[k]->IntersectionParameters->Static.IntersectionWide;
    wide.XNtwrk = x[k];
    if (k > 0) wide.Distance = x[k] - x[k - 1];
  }
  // The second diagram: copies of placed 1 and 2, linked to them by ID.
  TDiagramRoute* west = AddArterialFrameLink(false, false, false);
  ASSERT_NE(west, nullptr);
  west->ArterialParameters.ArterialWide = main->ArterialParameters.ArterialWide;
  west->SetCaption(main->GetCaption());
  for (int k = 0; k < 2; ++k) {
    IntersectionLink* copy = AppendIntersectionLink(west, 1, k);
    ASSERT_NE(copy, nullptr);
    *copy->IntersectionParameters = *placed[size_t(k)]->IntersectionParameters;
    for (IntersectLinkRecord& r : copy->IntersectionParameters->Static.NextLinkedInt) {
      r.NArtery = 2;
      r.NIntersect = uint16_t(k + 1);
    }
  }
  LinkIntersectionsWithCommonID();
  const QString dgm = dir.filePath(QStringLiteral("0.Dgm"));
  {
    TMemoryStream stream;
    SaveDiagramInStream(nullptr, stream);
    QFile f(dgm);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(stream.Memory()), qint64(stream.Memory().size()));
  }
  // Exported, then three times read and exported again.
  QString said, from = dgm;
  QStringList exports;
  for (int k = 1; k <= 3; ++k) {
    const QString csv = dir.filePath(QStringLiteral("%1.csv").arg(k));
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), from, csv}, &said)) << said.toStdString();
    exports << readText(csv);
    from = dir.filePath(QStringLiteral("%1.Dgm").arg(k));
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), csv, from}, &said)) << said.toStdString();
  }
  // What the shape is for: the ends of the four avenues and of Main Street.
  const QStringList first = externalNodes(exports[0]);
  ASSERT_EQ(first.size(), 10) << exports[0].toStdString();
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(externalNodes(exports[k]).join(u' ').toStdString(), first.join(u' ').toStdString())
        << "export " << k + 1;
    EXPECT_EQ(testsupport::firstDifference(exports[0].toLatin1(), exports[k].toLatin1()), std::string())
        << "export " << k + 1;
  }
}

}  // namespace inventednodestrip
