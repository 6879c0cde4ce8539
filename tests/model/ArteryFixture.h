#pragma once
// Arteries of intersections with the defaults a new intersection gets, for
// tests that link, shift, join and split them.
#include <memory>

#include <QString>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/ShellServices.h"
#include "tests/tools/SampleNetwork.h"

namespace arterytest {

// The intersection at a 1-based position in the artery's forward order (null past its end).
inline IntersectionLink* NodeAt(TDiagramRoute* route, int position) {
  IntersectionLink* n = route->FirstIntersect[0];
  for (int i = 1; i < position && n; ++i) n = n->NextIntersect[0];
  return n;
}
// Its record of the first timing plan, and one band source entry of it.
inline TIntersectTimingPlanRecord& PlanAt(TDiagramRoute* route, int position) {
  return NodeAt(route, position)->IntersectionParameters->TimingPlan[0];
}
inline BandSourceRecord& BandEntryAt(TDiagramRoute* route, int position, int category, int direction,
                                     BandSourceIndex source) {
  return PlanAt(route, position).BandParameter[category][direction][source];
}

inline ModelPreferenceValues TestPreferences() {
  ModelPreferenceValues v;
  v.StartUpLostTime = 2;
  v.YellowTime = 3;
  v.AllRedTime = 1;
  v.GreenExtensionTime = 2;
  v.LeftPhaseSeq = None;
  v.BandAction = BAContinue;
  v.SpeedUnit = SpeedUnitIndex::mph;
  return v;
}

class FixedPreferences : public IModelPreferences {
 public:
  ModelPreferenceValues Values() const override { return TestPreferences(); }
};

// Appends an artery of count intersections named "I<diagram>.<position>",
// placed 1000 ft apart from (x0, y0) along x (East, West) or y.
inline TDiagramRoute* Artery(ArtOrientationIndex orientation, int count, float x0 = 0, float y0 = 0) {
  auto owned = std::make_unique<TDiagramRoute>();
  TDiagramRoute* route = owned.get();
  route->ArterialParameters.ArterialWide.OrientationOfRight = orientation;
  Diagrams().Add(std::move(owned));
  const int m = Diagrams().IndexOf(route) + 1;
  DocumentContext& doc = DocumentContext::instance();
  for (int p = 1; p <= count; ++p) {
    auto params = std::make_unique<TIntersectionParameters>(doc.NetworkTimingPlan, route->ArterialParameters,
                                                            route->DiagramTimingPlan, m, p, TestPreferences());
    auto& wide = params->Static.IntersectionWide;
    wide.NameOfInt.set(QStringLiteral("I%1.%2").arg(m).arg(p));
    const bool eastWest = orientation == East || orientation == West;
    wide.XNtwrk = x0 + (eastWest ? 1000.0f * float(p - 1) : 0.0f);
    wide.YNtwrk = y0 + (eastWest ? 0.0f : 1000.0f * float(p - 1));
    samplenet::AppendIntersection(route, std::move(params));
  }
  doc.IntersectionLinksChanged = true;
  return route;
}

inline TDiagramRoute* Route(int m) { return Diagrams().At(m - 1); }
inline TIntersectTimingPlanRecord& Plan(IntersectionLink* n, int k = 0) {
  return n->IntersectionParameters->TimingPlan[size_t(k)];
}
inline TIntersectionWideStaticRecord& Wide(IntersectionLink* n) {
  return n->IntersectionParameters->Static.IntersectionWide;
}

}  // namespace arterytest
