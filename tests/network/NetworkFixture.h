#pragma once
// Small networks built in the open document: arteries with distances,
// orientations, optional links and geographic positions, every intersection
// unplaced unless a test places it.
#include <QString>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "network/NetworkLayout.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/GeographUtils.h"

namespace netfix {

inline void ResetAll() {
  samplenet::ClearDocument();
  ResetPreferences();
  NetworkLayout().reset();
  InstallGeographUtils();
}

// An artery of intersections at the distances given (the first distance is
// the first intersection's label offset), all unplaced.
inline TDiagramRoute* AddArtery(const QString& name, ArtOrientationIndex orientation,
                                const std::vector<float>& distances, int firstId) {
  TDiagramRoute* r = samplenet::AddDiagram(name, orientation);
  int id = firstId;
  for (float d : distances) {
    TIntersectionParameters& p =
        samplenet::AddIntersection(r, QStringLiteral("%1 %2").arg(name).arg(id), id, d, 40, 40);
    p.Static.IntersectionWide.XNtwrk = UnplacedNetworkPosition;
    p.Static.IntersectionWide.YNtwrk = 0;
    ++id;
  }
  return r;
}

inline IntersectionLink* Node(int diagram, int position) { return IntersectPointer(diagram, position); }
inline float X(int diagram, int position) {
  return Node(diagram, position)->IntersectionParameters->Static.IntersectionWide.XNtwrk;
}
inline float Y(int diagram, int position) {
  return Node(diagram, position)->IntersectionParameters->Static.IntersectionWide.YNtwrk;
}
inline void Place(int diagram, int position, float x, float y) {
  auto& w = Node(diagram, position)->IntersectionParameters->Static.IntersectionWide;
  w.XNtwrk = x;
  w.YNtwrk = y;
}
// Links two instances of one intersection (1-based diagram and position).
inline void Link(int d1, int p1, int d2, int p2) {
  Node(d1 - 1, p1)->Link(LTEverything) = MakeLinkRecord(d2, p2);
  Node(d2 - 1, p2)->Link(LTEverything) = MakeLinkRecord(d1, p1);
  DocumentContext::instance().IntersectionLinksChanged = true;
}
inline void Measure(int diagram, int position, double latitude, double longitude) {
  TGPSPositionMeasurement m;
  m.Name.set(QStringLiteral("Survey"));
  m.Latitude = latitude;
  m.Longitude = longitude;
  m.Altitude = 100;
  Node(diagram, position)->IntersectionParameters->GPSPosition.push_back(m);
}

}  // namespace netfix
