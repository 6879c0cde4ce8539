// A controller of two nodes whose member runs its avenue in a phase of its
// own, beside the controller's avenue in time: the export writes that phase
// in a ring the controller has (the one free at its time), never in a third
// ring no node of the controller has, and its second trip writes the same
// bytes.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace memberring {

// Signal 1 runs Main Street in 2 (ring 1) and 6 (ring 2), 40 s each, and
// its avenue in 4 (25 s) in ring 1; signal 2, on its controller, runs its
// avenue in phase 3 as the file gives it.
QString MemberAvenueShape(int brp3, double split3) {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  c.phases = {{2, 111, 40, 0}, {4, 211, 25, 40}, {6, 121, 40, 0}, {3, brp3, split3, 40}};
  c.lanes = {{QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {2, 6}},
             {QStringLiteral("SBT"), {1, 4}},
             {QStringLiteral("NBT"), {1, 4}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {2, 6}},
             {QStringLiteral("SBT"), {1, 3}},
             {QStringLiteral("NBT"), {1, 3}}};
  QString t = utdfsmall::Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  return t;
}

// The rings a file's BRP row writes for a node.
std::vector<int> WrittenRings(const QString& file, int node) {
  std::vector<int> rings;
  const QString row = QStringLiteral("BRP,%1,").arg(node);
  for (const QString& line : file.split(QStringLiteral("\r\n")))
    if (line.startsWith(row))
      for (const QString& cell : line.mid(row.size()).split(QLatin1Char(',')))
        if (!cell.isEmpty()) rings.push_back(cell.toInt() / 10 % 10);
  return rings;
}

TEST(UtdfMemberPhaseRing, AMemberPhaseGoesToAFreeRingOfItsController) {
  const struct {
    const char* name;
    int brp3;
    double split3;
  } cases[] = {
      {"second in ring 1 of barrier 2, as long as phase 4", 212, 25},
      {"first in ring 1 of barrier 2, longer than phase 4", 211, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(MemberAvenueShape(c.brp3, c.split3), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const std::vector<int> rings = WrittenRings(t.first, 1);
    // Phases 2, 3, 4 and 6 are all written.
    ASSERT_EQ(rings.size(), 4u) << t.first.toStdString();
    for (int ring : rings) EXPECT_TRUE(ring == 1 || ring == 2) << "ring " << ring;
    EXPECT_FALSE(t.said.contains(QStringLiteral("a ring none of its nodes has"))) << t.said.toStdString();
    EXPECT_EQ(t.first, t.second);
  }
}

}  // namespace memberring
