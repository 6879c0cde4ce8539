// The nodes of a document read from UTDF by their IDs, and the time each
// running movement of a node gives its phases: what the tests of a
// controller's two nodes compare.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "tests/common/TestSupport.h"

namespace controllertimes {

// The first instance of the intersection with the ID, and its diagram.
inline IntersectionLink* nodeWithId(int id, TDiagramRoute** route) {
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
      if (i->IntersectionParameters->Static.IntersectionWide.IDNumber == id) {
        *route = Diagrams().At(k);
        return i;
      }
  return nullptr;
}

// Each phase the node's running movements give time to, with those times
// (percent): a movement's split for one phase, the split it keeps for a
// phase of its sequence but the last, the rest for the last.
inline std::map<int, std::vector<double>> phaseTimesOf(const IntersectionLink& n) {
  std::map<int, std::vector<double>> out;
  const auto& p = n.IntersectionParameters;
  const TIntersectTimingPlanRecord& plan = p->TimingPlan[size_t(Doc().currentTimingPlanIndex())];
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const TMovementTimingPlanRecord& t = plan.ApproachData[d].MovementData[m];
      if (!(t.Split > 0)) continue;
      const std::vector<int> phases = MovementPhases(p->Static.ApproachData[d].MovementData[m]);
      double in = 0;
      for (size_t j = 0; j < phases.size(); ++j) {
        const double time = j + 1 < phases.size() && j < 2 ? double(t.SequenceSplit[j]) : double(t.Split) - in;
        in += time;
        out[phases[j]].push_back(time);
      }
    }
  return out;
}

// The running movement of the node that runs exactly phase p, where there
// is one.
inline bool movementOf(const IntersectionLink& n, int p, DirectionIndex* d, MovementIndex* m) {
  for (int k = 0; k < kDirectionCount; ++k)
    for (MovementIndex mv : {Through, LeftTurn, LagLeftTurn})
      if (MovementPhases(n.IntersectionParameters->Static.ApproachData[k].MovementData[mv]) == std::vector<int>{p} &&
          CurrentPlanOf(&n)->ApproachData[k].MovementData[mv].Split > 0) {
        *d = DirectionIndex(k);
        *m = mv;
        return true;
      }
  return false;
}

inline QByteArray fileBytes(const QString& file) { return testsupport::readFile(file); }

}  // namespace controllertimes
