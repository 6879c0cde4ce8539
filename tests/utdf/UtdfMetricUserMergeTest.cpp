// A user whose lengths are in metres exports in metres, one decimal: the
// nodes' places far from the origin (state-plane coordinates) come back in
// feet a few steps of a single off what the document holds. That is no move:
// File > Merge of the document's own export changes no byte of the saved
// diagram file, on every corridor, and the second trip writes the first
// export's bytes. Through dgmtool.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "appbase/PreferenceRecords.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace metricusermerge {

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The settings of a user of metric units, speeds in the unit given.
bool writeMetricSettings(const QString& path, SpeedUnitIndex speed) {
  PreferenceRecords p = Preferences();
  p.UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::meter);
  p.UnitsOfMeasure.VehicleLengthUnit = uint8_t(DistUnitIndex::meter);
  p.UnitsOfMeasure.SpeedUnit = uint8_t(speed);
  std::unique_ptr<SettingsStore> store = makeFileSettingsStore(path);
  return SaveConfiguration(p, store.get());
}

TEST(UtdfMetricUserMerge, OwnExportInMetresMergesBackUnchangedOnEveryCorridor) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* name;
    SpeedUnitIndex speed;
  } users[] = {{"metres, km/h", SpeedUnitIndex::kph}, {"metres, mph", SpeedUnitIndex::mph}};
  std::vector<const char*> corridors(std::begin(utdfcorridor::kCorridors), std::end(utdfcorridor::kCorridors));
  corridors.insert(corridors.end(), std::begin(utdfcorridor::kLaterCorridors),
                   std::end(utdfcorridor::kLaterCorridors));
  int user = 0;
  for (const auto& u : users) {
    const QString settings = dir.filePath(QStringLiteral("user%1.reg").arg(++user));
    ASSERT_TRUE(writeMetricSettings(settings, u.speed));
    const QStringList with{QStringLiteral("--settings"), settings};
    for (const char* corridor : corridors) {
      SCOPED_TRACE(std::string(u.name) + ", " + corridor);
      const QString base = dir.filePath(QStringLiteral("%1-%2").arg(user).arg(QString::fromLatin1(corridor)));
      const QString g = base + QStringLiteral(".Dgm"), g1 = base + QStringLiteral("-1.csv"),
                    gm = base + QStringLiteral("-m.Dgm"), g2 = base + QStringLiteral("-2.Dgm"),
                    g3 = base + QStringLiteral("-3.csv");
      QString said;
      ASSERT_TRUE(utdftool::dgmtool(QStringList{QStringLiteral("import-utdf"), utdfcorridor::Path(corridor), g} + with,
                                    &said))
          << said.toStdString();
      ASSERT_TRUE(utdftool::dgmtool(QStringList{QStringLiteral("utdf"), g, g1} + with, &said)) << said.toStdString();
      ASSERT_TRUE(utdftool::dgmtool(QStringList{QStringLiteral("merge-utdf"), g, g1, gm} + with, &said))
          << said.toStdString();
      const QByteArray before = bytesOf(g), after = bytesOf(gm);
      ASSERT_FALSE(before.isEmpty());
      qsizetype at = 0;
      while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
      EXPECT_TRUE(before == after) << "the merge changed the diagram file from byte " << at;
      // The second trip: the export read back writes the same bytes.
      ASSERT_TRUE(utdftool::dgmtool(QStringList{QStringLiteral("import-utdf"), g1, g2} + with, &said))
          << said.toStdString();
      ASSERT_TRUE(utdftool::dgmtool(QStringList{QStringLiteral("utdf"), g2, g3} + with, &said)) << said.toStdString();
      EXPECT_TRUE(bytesOf(g1) == bytesOf(g3)) << "the second trip changed the export";
    }
  }
}

class UtdfMetricUserMergeWindow : public utdfwindow::OpenAndSaveWindowTest {
 protected:
  void TearDown() override {
    Preferences().UnitsOfMeasure = units;
    utdfwindow::OpenAndSaveWindowTest::TearDown();
  }
  UnitsOfMeasureRecord units = Preferences().UnitsOfMeasure;
};

// Through the real window, for a user of metres: a corridor whose nodes lie
// far from the origin opened and saved (the save writes the document's
// export in metres over the file) and saved as a diagram file; reopened,
// File > Merge from that export, and saved: the same bytes.
TEST_F(UtdfMetricUserMergeWindow, FileMergeOfTheOwnExportInMetresChangesNoByte) {
  for (const char* corridor : {"camp-verde.csv", "lake-havasu.csv"}) {
    SCOPED_TRACE(corridor);
    Preferences().UnitsOfMeasure.DistanceUnit = uint8_t(DistUnitIndex::meter);
    Preferences().UnitsOfMeasure.VehicleLengthUnit = uint8_t(DistUnitIndex::meter);
    Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::kph);
    const QString csv = dir.filePath(QString::fromLatin1(corridor)), dgm = csv + QStringLiteral(".Dgm");
    ASSERT_TRUE(utdfcorridor::writeText(csv, utdfcorridor::readText(utdfcorridor::Path(corridor))));
    openAndSave(csv);
    ASSERT_TRUE(utdftool::readText(csv).contains(QStringLiteral("Metric,1"))) << "the save wrote no metres";
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}

}  // namespace metricusermerge
