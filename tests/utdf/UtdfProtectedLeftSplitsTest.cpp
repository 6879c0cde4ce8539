// Splits from the flow ratios at a signal whose protected-plus-permitted
// lefts lead heavy opposing throughs (83 veh/h of westbound lefts against
// 913 veh/h eastbound on two lanes, a 130 s cycle), through the real main
// window: Set V/C Splits in the intersection editor. The lefts take
// less green than the throughs they lead, each ring of the export takes the
// whole cycle, the rings meet at the barrier, no phase falls below its
// minimum split, and one Undo gives back the saved file.
#include <gtest/gtest.h>

#include <QAction>
#include <QString>
#include <map>

#include "network/IntersectionValidation.h"
#include "tests/utdf/UtdfBarrierCheck.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfProtectedLeftShape.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace protectedleftsplits {

class ProtectedLeftSplits : public splitcommand::SplitCommandWindow {
 protected:
  // The shape opened and saved as `before`; signal 1 and its diagram.
  void openShape(IntersectionLink** node, TDiagramRoute** route) {
    const QString input = dir.filePath(QStringLiteral("Lefts.csv"));
    ASSERT_TRUE(utdftool::writeText(input, protectedleftshape::File()));
    trigger("FileOpen", input, 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
    before = dir.filePath(QStringLiteral("Before.Dgm"));
    trigger("FileSaveAs", before, 1);
    *node = controllertimes::nodeWithId(1, route);
    ASSERT_TRUE(*node);
  }
};

}  // namespace protectedleftsplits

using namespace protectedleftsplits;

TEST_F(ProtectedLeftSplits, SetVCSplitsLeavesTheThroughsTheirGreenAndTheRingsFitTheCycle) {
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  ASSERT_NO_FATAL_FAILURE(openShape(&node, &route));
  ASSERT_NO_FATAL_FAILURE(setVCSplits(route, node));
  const QString told = said();
  EXPECT_FALSE(told.contains(QString::fromLatin1(kControllerCannotRunSplits))) << told.toStdString();

  const QString text = utdftool::readText(exportTo("Computed.CSV"));
  ASSERT_FALSE(text.isEmpty()) << said().toStdString();
  const corridorcheck::Table out = corridorcheck::Parse(text);
  std::map<int, double> split;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, 1)) split[p.number] = p.split;
  ASSERT_TRUE(split.count(1) && split.count(2) && split.count(5) && split.count(6)) << text.toStdString();
  // Phase 1 (83 westbound lefts) leads phase 2 (913 eastbound throughs),
  // phase 5 (217 eastbound lefts) leads phase 6 (790 westbound throughs).
  EXPECT_LT(split[1], split[2] / 3) << told.toStdString();
  EXPECT_LT(split[5], split[6]) << told.toStdString();
  EXPECT_NE(split[1], protectedleftshape::kLeft) << "nothing computed";
  QStringList faults = corridorcheck::RingFaults(out, 1);
  faults += barriercheck::RingSumFaults(out, 1);
  faults += barriercheck::BarrierFaults(out, 1);
  for (const auto& [p, s] : split)
    if (s < corridorcheck::Cell(out, "Phases", "MinSplit", 1, QStringLiteral("D%1").arg(p)) - 0.05)
      faults << QStringLiteral("phase %1 below its minimum split").arg(p);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\n" << told.toStdString();
  expectUndoRestoresTheFile();
}
