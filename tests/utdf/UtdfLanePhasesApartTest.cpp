// A member node's left turn whose lanes list two phases that do not run one
// after the other (or run at once in the two rings): no movement of the
// diagram holds both, so the import names the phase the lanes lose, and the
// export writes the one they keep. A left listing two phases that do run in
// a row keeps both and is named nowhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace lanephasesapart {

// The phases an exported lane group column lists, in order.
std::vector<int> lanePhases(const QString& text, int id, const QString& column) {
  const corridorcheck::Table t = corridorcheck::Parse(text);
  std::vector<int> out;
  for (int k = 1; k <= 4; ++k) {
    const int p =
        int(corridorcheck::Cell(t, "Lanes", QStringLiteral("Phase%1").arg(k).toLatin1().constData(), id, column));
    if (p > 0) out.push_back(p);
  }
  return out;
}

// The two-node controller (the member, node 2, runs its avenue in 3 and 7,
// after the controller node's 4 and 8 in the same barrier) with a one-lane
// left at the member listing `first` then `second`.
QString withMemberLeft(const QString& column, int first, int second) {
  const QStringList columns{"NBL", "NBT", "NBR", "SBL", "SBT", "SBR", "EBL", "EBT", "EBR", "WBL", "WBT", "WBR"};
  QString t = utdfsmall::TwoNodeController();
  QStringList lanes, phase1, phase2;
  const QString lanesRow = QStringLiteral("\r\nLanes,2,"), phaseRow = QStringLiteral("\r\nPhase1,2,");
  const auto cellsOf = [&](const QString& row) {
    const int at = int(t.indexOf(row)) + int(row.size());
    return t.mid(at, t.indexOf(QStringLiteral("\r\n"), at) - at).split(QLatin1Char(','));
  };
  lanes = cellsOf(lanesRow);
  phase1 = cellsOf(phaseRow);
  const int c = int(columns.indexOf(column));
  if (c < 0 || lanes.size() != columns.size() || phase1.size() != columns.size()) return {};
  const QString oldLanes = lanes.join(QLatin1Char(',')), oldPhases = phase1.join(QLatin1Char(','));
  lanes[c] = QStringLiteral("1");
  phase1[c] = QString::number(first);
  for (int k = 0; k < int(columns.size()); ++k) phase2 << (k == c ? QString::number(second) : QString());
  t.replace(lanesRow + oldLanes, lanesRow + lanes.join(QLatin1Char(',')));
  t.replace(phaseRow + oldPhases,
            phaseRow + phase1.join(QLatin1Char(',')) + QStringLiteral("\r\nPhase2,2,") + phase2.join(QLatin1Char(',')));
  return t;
}

TEST(UtdfLanePhasesApart, AMemberLeftsPhaseItsMovementCannotKeepIsNamed) {
  struct Row {
    const char* column;
    int first, second;
    std::vector<int> written;  // the export's phases for the left
    const char* named;         // the import's line, or null: nothing named
  };
  const Row rows[] = {
      // 3 ends as the cycle ends, 4 starts 40 s in: apart.
      {"NBL", 3, 4, {4}, "\tNode #2: phase 3 of the northbound left turn (which keeps phase 4)."},
      {"EBL", 7, 8, {8}, "\tNode #2: phase 7 of the eastbound left turn (which keeps phase 8)."},
      // 3 and 8 run at once, in the two rings of the barrier.
      {"NBL", 3, 8, {8}, "\tNode #2: phase 3 of the northbound left turn (which keeps phase 8)."},
      // 4 then 3: one after the other, both kept.
      {"SBL", 4, 3, {4, 3}, nullptr},
  };
  const QString heading = QStringLiteral("These signals have lanes that run phases apart");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Row& r : rows) {
    SCOPED_TRACE(QStringLiteral("%1 %2, %3").arg(QLatin1String(r.column)).arg(r.first).arg(r.second).toStdString());
    const QString input = withMemberLeft(QLatin1String(r.column), r.first, r.second);
    ASSERT_FALSE(input.isEmpty());
    const QString work = dir.filePath(QString::number(&r - rows));
    ASSERT_TRUE(QDir().mkpath(work));
    // One import and export: what the import says of the file itself.
    const QString in = work + QStringLiteral("/in.csv"), dgm = work + QStringLiteral("/a.Dgm"),
                  out = work + QStringLiteral("/out.csv");
    QString said;
    ASSERT_TRUE(utdftool::writeText(in, input));
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, out}, &said)) << said.toStdString();
    EXPECT_EQ(lanePhases(utdftool::readText(out), 2, QLatin1String(r.column)), r.written);
    if (r.named) {
      EXPECT_EQ(said.count(heading), 1) << said.toStdString();
      EXPECT_EQ(said.count(QString::fromLatin1(r.named)), 1) << said.toStdString();
    } else {
      EXPECT_EQ(said.count(heading), 0) << said.toStdString();
    }
  }
}

}  // namespace lanephasesapart
