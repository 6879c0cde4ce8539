// The external nodes an export invents for legs without a neighbour, placed
// from the mean link length, come back at the same place and number when the
// export is read and exported again, in feet and in metres: two signals
// 1200 ft apart (365.8 m written, 1199.9 ft read back), their cross streets'
// ends not in the diagram file. Through dgmtool, with the units of the
// settings a user of metric units has.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "tests/utdf/UtdfTwoPlainSignals.h"
#include "appbase/PreferenceRecords.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfToolRun.h"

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

}  // namespace inventednodestrip
