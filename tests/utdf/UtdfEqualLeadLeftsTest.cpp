// Two lead lefts of one street that run as long as each other end at the
// same moment, and both rings go on with that street's throughs: the times
// show the rings meeting there, but the controller has no barrier there (its
// barriers are where it changes street). Taken through `dgmtool import-utdf`
// and `dgmtool utdf` twice, a signal of its own and a diamond of two nodes
// on one controller (each node's lead left running beside the other node's)
// come back with the file's ring and barrier codes, the same text on the
// second trip, and every rule of a controller's plan kept.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace equalleadlefts {

// Main Street's signal 1 with lead lefts 1 (westbound) and 5 (eastbound)
// before the throughs 2 and 6, then the avenue's lefts 3 and 7 before its
// throughs 4 and 8; signal 2 runs the plain four phases. Both in 90 s.
QString singleSignal(double mainLeft, double avenueLeft) {
  utdfsmall::Signal s = utdfsmall::PlainSignal(1);
  const double mainThrough = 55 - mainLeft, avenueThrough = 35 - avenueLeft;
  s.phases = {{1, 111, mainLeft, 0},
              {2, 112, mainThrough, mainLeft},
              {3, 211, avenueLeft, 55},
              {4, 212, avenueThrough, 55 + avenueLeft},
              {5, 121, mainLeft, 0},
              {6, 122, mainThrough, mainLeft},
              {7, 221, avenueLeft, 55},
              {8, 222, avenueThrough, 55 + avenueLeft}};
  s.lanes = {{QStringLiteral("EBL"), {1, 5}}, {QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBL"), {1, 1}},
             {QStringLiteral("WBT"), {2, 6}}, {QStringLiteral("NBL"), {1, 3}}, {QStringLiteral("NBT"), {1, 8}},
             {QStringLiteral("SBL"), {1, 7}}, {QStringLiteral("SBT"), {1, 4}}};
  return utdfsmall::Corridor{{s, utdfsmall::PlainSignal(2)}}.text();
}

// The diamond of the shape tests (#21 and #22 on one controller) with its
// lead lefts: phase 1, the eastern node's westbound left, leads the
// eastbound through 2 in ring 1 while phase 5, the eastbound left at both
// nodes, leads the westbound through 6 in ring 2, as long. The eastern
// node's eastbound through runs phase 2 alone (it stops while the
// westbound left turns across it).
QString diamond(const utdfshape::Diamond& k) {
  QString t = utdfshape::diamondFile(k);
  t.remove(QStringLiteral("Phase2,22,,,,,,,,4,,,,,,\r\n"));
  return t;
}

struct Case {
  const char* name;
  QString file;
  int controller;
  std::set<int> nodes;
};

}  // namespace equalleadlefts

using namespace equalleadlefts;

TEST(UtdfEqualLeadLefts, EndingTogetherIsNoBarrierOfTheirOwn) {
  const Case cases[] = {
      {"one signal, lefts of 15 s", singleSignal(15, 10), 1, {1}},
      {"one signal, every left 12 s", singleSignal(12, 12), 1, {1}},
      {"diamond, lefts of 15 s in 100 s", diamond({100, 20, 30, 30, 25, 15, 30, false, 15}), 21, {21, 22}},
      {"diamond, lefts of 22.5 s in 120 s", diamond({120, 40, 40, 27.5, 30, 22.5, 40, false, 22.5}), 21, {21, 22}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips trips = utdftool::trips(k.file, dir.path());
    ASSERT_TRUE(trips.ok) << trips.said.toStdString();
    // The file's codes, exactly; the second trip writes the same text.
    const corridorcheck::Table file = corridorcheck::Parse(k.file), first = corridorcheck::Parse(trips.first);
    const auto codes = [](const corridorcheck::Table& t, int id) {
      std::map<int, std::string> out;
      for (const auto& [p, c] : corridorcheck::RingCodes(t, id))
        out[p] = std::to_string(c.barrier * 100 + c.ring * 10 + c.position);
      return out;
    };
    const std::map<int, std::string> filed = codes(file, k.controller);
    ASSERT_FALSE(filed.empty());
    EXPECT_EQ(codes(first, k.controller), filed);
    EXPECT_EQ(trips.second, trips.first);
    // Every rule of a controller's plan, and the rings and barriers it had.
    planrules::Context context;
    context.before = &file;
    const QStringList breaks = planrules::Breaks(first, k.controller, k.nodes, context);
    EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString();
    // The export names none of its nodes (the plain neighbour's rings leave
    // part of its cycle unused, which the export names).
    bool named = false, under = false;
    for (const QString& line : trips.said.split(QLatin1Char('\n'))) {
      if (line.contains(QStringLiteral("could not be written whole"))) under = true;
      else if (!line.startsWith(QLatin1Char('\t'))) under = false;
      for (int id : k.nodes) named = named || (under && line.contains(QStringLiteral("(#%1): ").arg(id)));
    }
    EXPECT_FALSE(named) << trips.said.toStdString();
  }
}

// The optimizer's split step (dgmtool optimize --splits on every diagram) on
// the diamond: the lefts ending together are no barrier the step must keep,
// so the controller gets new splits (it is not named as keeping its own),
// and its export keeps the file's rings and barriers and every rule.
TEST(UtdfEqualLeadLefts, SplitStepGivesTheDiamondAPlanKeepingItsBarriers) {
  const utdfshape::Diamond shapes[] = {{100, 20, 30, 30, 25, 15, 30, false, 15},
                                       {120, 40, 40, 28, 30, 22, 40, false, 22},
                                       {120, 40, 40, 27.5, 30, 22.5, 40, false, 22.5}};
  for (const utdfshape::Diamond& k : shapes) {
    SCOPED_TRACE("cycle " + std::to_string(k.cycle) + ", lefts " + std::to_string(k.p1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv")), dgm = dir.filePath(QStringLiteral("d.Dgm")),
                  after = dir.filePath(QStringLiteral("after.csv"));
    const QString file = diamond(k);
    QString said, messages;
    ASSERT_TRUE(utdftool::writeText(in, file));
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
    for (int d = 1; d <= 8; ++d) {
      QString none;
      if (!utdftool::dgmtool({QStringLiteral("bands"), dgm, QStringLiteral("--diagram"), QString::number(d)}, &none))
        break;
      ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"),
                                     QString::number(d), QStringLiteral("--splits"), QStringLiteral("0.9")},
                                    &messages))
          << messages.toStdString();
    }
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, after}, &said)) << said.toStdString();
    EXPECT_FALSE(planrules::NamedNodes(messages).count(21) || planrules::NamedNodes(messages).count(22))
        << messages.toStdString();
    const corridorcheck::Table was = corridorcheck::Parse(file), now = corridorcheck::Parse(utdftool::readText(after));
    planrules::Context context;
    context.before = &was;
    const QStringList breaks = planrules::Breaks(now, 21, {21, 22}, context);
    EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString() << "\n" << messages.toStdString();
  }
}
