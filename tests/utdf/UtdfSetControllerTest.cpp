// A diamond interchange on one controller through the UTDF 2.1 table set:
// signal 1 has only a southbound ramp, signal 2 only a northbound one, and
// both run the controller's phases 2, 3, 4, 5 and 6. The set's Timing table
// names no Node records; the Lanes table's Controller row alone says which
// signal the controller runs. Opened from the combined file, exported as a
// set with `dgmtool utdf-set`, the set merged back with `dgmtool
// merge-utdf-set`: the document is unchanged, byte for byte, and so is the
// set exported after the merge; the set opened as a new document exports
// itself again.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <map>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfSetCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

// Named: the test programs are built as unity files.
namespace setcontroller {

using setcheck::differingTables;
using setcheck::readBytes;
using utdftool::dgmtool;

// Phases of the controller: barrier 1 holds 2 in ring 1 and 5, 6 in ring 2;
// barrier 2 holds 3 and 4 in ring 1 and nothing in ring 2.
const std::map<int, double> kSplits{{2, 40}, {3, 29.5}, {4, 20.5}, {5, 19}, {6, 21}};
const std::map<int, const char*> kBrp{{2, "111"}, {3, "211"}, {4, "212"}, {5, "121"}, {6, "122"}};
const std::map<int, double> kStarts{{2, 71}, {5, 71}, {6, 0}, {3, 21}, {4, 50.5}};

// The western signal 21 has only a ramp from the north (phase 4), the
// eastern signal 22 only one from the south (phase 3); 21's westbound
// through runs 3 and then 6 with its left in 3, 22's eastbound through 4 and
// then 2 beside its left in 5. The timings are on `controller`'s signal; the
// other is named in its Node records.
QString diamond(int controller) {
  const int other = controller == 21 ? 22 : 21;
  QString t = utdfshape::Network("4.0");
  t += utdfshape::DiamondNodesLinksLanes();
  t += QStringLiteral(
           "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,%1,0\r\n"
           "Cycle Length,%1,90.0\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\nReference Phase,%1,206\r\n"
           "Offset,%1,0.0\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,%2\r\nNode 2,%1,0\r\n\r\n")
           .arg(controller)
           .arg(other);
  QStringList rows[8];
  const char* names[8] = {"BRP", "MaxGreen", "Yellow", "AllRed", "MinSplit", "Start", "End", "MinGreen"};
  for (const auto& [p, split] : kSplits) {
    rows[0] << QString::fromLatin1(kBrp.at(p));
    rows[1] << QString::number(split - 5, 'f', 1);
    rows[2] << QStringLiteral("4");
    rows[3] << QStringLiteral("1");
    rows[4] << QStringLiteral("10");
    rows[5] << QString::number(kStarts.at(p), 'f', 1);
    rows[6] << QString::number(std::fmod(kStarts.at(p) + split, 90.0), 'f', 1);
    rows[7] << QStringLiteral("5");
  }
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D3,D4,D5,D6\r\n");
  for (int r = 0; r < 8; ++r)
    t += QString::fromLatin1(names[r]) + QStringLiteral(",%1,").arg(controller) + rows[r].join(QLatin1Char(',')) +
         QStringLiteral("\r\n");
  return t + QStringLiteral("\r\n");
}

// The controller on the first signal (the one met first) and on the second.
TEST(UtdfSetController, ADiamondMergesItsOwnSetBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const int controller : {21, 22}) {
    SCOPED_TRACE(controller);
    const QString work = dir.filePath(QStringLiteral("controller%1").arg(controller));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                  m = work + QStringLiteral("/m.Dgm"), b = work + QStringLiteral("/b.Dgm");
    const QString one = work + QStringLiteral("/one_"), merged = work + QStringLiteral("/merged_"),
                  again = work + QStringLiteral("/again_");
    ASSERT_TRUE(utdfcorridor::writeText(in, diamond(controller)));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), a, one}, &said)) << said.toStdString();
    // What the shape is for: one controller, its second signal named only by
    // the Lanes table's Controller row.
    const corridorcheck::Table set = setcheck::readSet(one);
    const std::vector<int> timed = setcheck::timedNodes(set);
    ASSERT_EQ(timed.size(), 1u);
    const int member = timed.front() == 21 ? 22 : 21;
    ASSERT_EQ(corridorcheck::Cell(set, "Lanes", "CONTROLLER", member, QStringLiteral("NBT")), timed.front());

    QString saidMerge;
    ASSERT_TRUE(dgmtool({QStringLiteral("merge-utdf-set"), a, one, m}, &saidMerge)) << saidMerge.toStdString();
    EXPECT_TRUE(saidMerge.isEmpty()) << saidMerge.toStdString();
    EXPECT_TRUE(readBytes(a) == readBytes(m)) << "the merge of the set changed the document";
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), m, merged}, &said)) << said.toStdString();
    EXPECT_EQ(differingTables(one, merged).join(QLatin1Char(' ')).toStdString(), "")
        << "tables the set exported after the merge changed";

    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf-set"), one, b}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), b, again}, &said)) << said.toStdString();
    EXPECT_EQ(differingTables(one, again).join(QLatin1Char(' ')).toStdString(), "")
        << "tables the set opened as a new document exports differently";
  }
}

}  // namespace setcontroller
