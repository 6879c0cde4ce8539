// A left turn the file protects in its own through's phase, with an opposing
// through on the other side: where the diagram cannot place that phase
// before or after the opposing through, the left is read permitted only,
// and the import must say so. At each read, the diagram still protects the
// left, or the tool named the phase it dropped.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfDiagramIntersection.h"

namespace unplacedleft {

using utdfsmall::Phase;

// Signal 2 runs its eastbound through and its one left-turn lane in phase 2
// (25 s), westbound in 6 (25 s) and the avenue in 4 and 8 (40 s).
struct Shape {
  const char* name;
  int brp2, brp6;
  double start2, start6;
  int brpAvenue;
  double startAvenue;
  bool placeable;  // codes and times agree: the diagram runs the left before the opposing through
};

QString LeftShape(const Shape& s) {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  m.phases = {{2, s.brp2, 25, s.start2},
              {6, s.brp6, 25, s.start6},
              {4, s.brpAvenue, 40, s.startAvenue},
              {8, s.brpAvenue + 10, 40, s.startAvenue}};
  m.lanes[QStringLiteral("EBL")] = {1, 2};
  return utdfsmall::Corridor{{c, m}}.text();
}

class UtdfUnplacedProtectedLeft : public UtdfExchangeTest {
 protected:
  // Whether the document read from File protects node 2's eastbound left
  // in every plan; false also when it holds no such approach.
  static bool EastboundLeftProtected(const QString& file, QString& told) {
    if (!openTelling(file, told)) return false;
    int approaches = 0;
    for (int k = 0; k < Diagrams().Count(); ++k) {
      TDiagramRoute& route = *Diagrams().At(k);
      for (IntersectionLink* i = route.FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        const TIntersectionParameters& p = *i->IntersectionParameters;
        if (p.Static.IntersectionWide.IDNumber != 2) continue;
        const ArtOrientationIndex right = CompassOrientationOfRightAt(route, *i);
        for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
          if (OrientationOfDirection[right][d] != East) continue;
          ++approaches;
          for (const TIntersectTimingPlanRecord& plan : p.TimingPlan)
            if (plan.ApproachData[d].ApproachWide.LeftPhaseSeq == None) return false;
        }
      }
    }
    return approaches > 0;
  }
};

TEST_F(UtdfUnplacedProtectedLeft, ALeftTheDiagramCannotProtectIsNamed) {
  const Shape shapes[] = {
      // Codes and times agree: phase 2, then 6, in one ring.
      {"one ring, one after the other", 111, 112, 0, 25, 212, 50, true},
      // One barrier, other rings, but the avenue runs between them in time.
      {"beside in the codes, apart in time", 112, 122, 0, 65, 212, 25, false},
      // Beside in codes and times: the protected left runs with the opposing
      // through.
      {"beside the opposing through", 111, 121, 66, 66, 211, 26, false},
  };
  const QString named = QStringLiteral("Node #2: phase 2 of the eastbound left turn.");
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(LeftShape(s), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // Each read of the tool: the file, then its own export.
    for (const char* read : {"a.Dgm", "b.Dgm"}) {
      SCOPED_TRACE(read);
      QString told;
      const bool kept = EastboundLeftProtected(dir.filePath(QString::fromLatin1(read)), told);
      ASSERT_TRUE(told.isEmpty()) << told.toStdString();
      if (s.placeable) EXPECT_TRUE(kept);
      if (!kept) EXPECT_TRUE(t.said.contains(named)) << t.said.toStdString();
    }
    if (s.placeable) EXPECT_FALSE(t.said.contains(named)) << t.said.toStdString();
  }
}

}  // namespace unplacedleft
