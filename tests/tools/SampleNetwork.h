#pragma once
// Builds networks in the open document for the tests, the sample file and
// the benchmark. Every value is set here (nothing comes from the user's
// preferences), so a network built twice writes the same bytes.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <QString>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/OffsetReferences.h"

namespace samplenet {

inline IntersectionLink* AppendIntersection(TDiagramRoute* route, std::unique_ptr<TIntersectionParameters> params) {
  auto* node = new IntersectionLink(std::move(params));
  node->NextIntersect[1] = route->FirstIntersect[1];
  if (route->FirstIntersect[1])
    route->FirstIntersect[1]->NextIntersect[0] = node;
  else
    route->FirstIntersect[0] = node;
  route->FirstIntersect[1] = node;
  route->ResetAnalysisRange();
  DocumentContext::instance().IntersectionLinksChanged = true;
  return node;
}

inline ModelPreferenceValues FixedPreferences() {
  ModelPreferenceValues p;
  p.DistanceUnit = DistUnitIndex::foot;
  p.SpeedUnit = SpeedUnitIndex::mph;
  p.StartUpLostTime = 2.0f;
  p.FlashingDontWalkTime = 12.0f;
  p.YellowTime = 4.0f;
  p.AllRedTime = 1.5f;
  p.AdvanceWarningFlasherLagTime = 0;
  p.GreenExtensionTime = 2.0f;
  p.FeetPerVehicle = 25.0f;
  p.DispersionFactor = 0.35f;
  p.DispersionTime = 0.8f;
  p.OffsetReference = BeginGreen;
  p.BandAction = BATaper;
  p.LeftPhaseSeq = Lead;
  p.ZoomScale = 0;
  return p;
}

inline void SetFont(FontRecord& f, const char* name, int size, uint8_t style = 0) {
  f.Clear();
  f.Name.set(QString::fromLatin1(name));
  f.Size = size;
  f.Style = style;
}

// A new diagram at the end of Diagrams() with every stored field set.
inline TDiagramRoute* AddDiagram(const QString& title, ArtOrientationIndex orientation, const QString& notes = {}) {
  TDiagramRoute* r = Diagrams().Add(std::make_unique<TDiagramRoute>());
  r->SetCaption(title);
  r->DiagramNotes = notes;
  r->ArterialParameters.ArterialWide.ShortNotes.set(notes);
  TArterialWideRecord& w = r->ArterialParameters.ArterialWide;
  w.OrientationOfRight = orientation;
  w.OneWayForbiddenDirection = DIInto;
  w.FeetPerVehicle = 25.0f;
  w.DispersionFactor = 0.35f;
  w.DispersionTime = 0.8f;
  w.StartTimeTrimmedScoreFactor = 1.0f;
  w.EndTimeTrimmedScoreFactor = 1.0f;
  w.PartialBandsScoreFactor = 0.5f;
  w.AsymmetryScoreFactor = 0.25f;
  w.MinimumIntExtentFt = 60.0f;
  for (int d = 0; d < kDirectionCount; ++d) {
    r->ArterialParameters.FlowVisibility[d].Clear();
    r->ArterialParameters.FlowVisibility[d].ShowFlow = AlternatingCycles;
  }
  r->DiagramStatic.Clear();
  r->DiagramStatic.TypeOfDiagram = TimeSpace;
  r->DiagramStatic.CenterDiagramOnPage = 1;
  r->DiagramStatic.Width = 9.0f;
  r->DiagramStatic.LeftMargin = 1.0f;
  r->DiagramStatic.HScale = 300.0f;
  r->DiagramStatic.AutoHScale = 1;
  r->FWindowPosition.Clear();
  r->FWindowPosition.Left = 20 * Diagrams().Count();
  r->FWindowPosition.Top = 10 * Diagrams().Count();
  r->FWindowPosition.Width = 900;
  r->FWindowPosition.Height = 640;
  SetFont(r->CharacterFont[FLDiagram], "DejaVu Sans", 10, 1);
  SetFont(r->CharacterFont[FLIntersection], "DejaVu Sans", 9);
  SetFont(r->CharacterFont[FLBandSpeed], "DejaVu Sans", 8, 2);
  SetFont(r->CharacterFont[FLSplit], "DejaVu Sans Mono", 8);
  for (int k = 0; k < kTripPlotFontLocationCount; ++k) {
    TColorFontRecord& f = r->TripPlotCharFont[k];
    f.Clear();
    f.Name.set(QStringLiteral("DejaVu Sans"));
    f.Size = k == 0 ? 12 : 8;
    f.Color = 0x000000;
  }
  for (int d = 0; d < 2; ++d) {
    r->TripLogPlotTitle[d] = d == 0 ? title + QStringLiteral(" forward") : title + QStringLiteral(" reverse");
    r->TripLogPlotStyle[d].PlotStyleOptions = 2;
    for (int k = 0; k < kTripPlotPenLocationCount; ++k) {
      TTripLogPlotPenStyle& p = r->TripLogPlotPenStyle[d][k];
      p.Clear();
      p.Color = 0x808080u + uint32_t(k);
      p.Width = 1;
      p.Length = 4;
      p.Style = k % 2 ? psDot : psSolid;
      p.PenProperty = uint8_t(d);
    }
  }
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  r->DiagramTimingPlan.assign(plans.size(), TDiagramTimingPlanRecord{});
  for (auto& p : r->DiagramTimingPlan) {
    p.Height = 6.5f;
    p.TopMargin = 1.0f;
    p.VScale = 20.0f;
    p.AutoVScale = AV2Cycles;
    p.OffsetReference = BeginGreen;
    p.OptimalCriticalVCRatio = 0.9f;
    p.ModalDirectionalBandWeight[scDesignSpeed][DIRight] = 0.5f;
    p.ModalDirectionalBandWeight[scDesignSpeed][DILeft] = 0.5f;
  }
  return r;
}

// An intersection appended to route with the fixed preferences, its stored
// records consistent with what a save writes (so a read gives them back).
inline TIntersectionParameters& AddIntersection(TDiagramRoute* route, const QString& name, int32_t id, float distance,
                                                float designMph, float postedMph) {
  const int artNum = Diagrams().IndexOf(route) + 1;
  int position = 1;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++position;
  auto params = std::make_unique<TIntersectionParameters>(DocumentContext::instance().NetworkTimingPlan,
                                                          route->ArterialParameters, route->DiagramTimingPlan, artNum,
                                                          position, FixedPreferences());
  TIntersectionParameters& p = *params;
  AppendIntersection(route, std::move(params));
  TIntersectionWideStaticRecord& w = p.Static.IntersectionWide;
  w.NameOfInt.set(name);
  w.IDNumber = id;
  w.Distance = distance;
  for (auto& plan : p.TimingPlan)
    for (int d = 0; d < kDirectionCount; ++d) {
      const bool artery = d == DIRight || d == DILeft;
      plan.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] = artery ? designMph : designMph - 5;
      plan.ApproachData[d].ApproachWide.BandSpeed[scPostedSpeedLimit] = artery ? postedMph : postedMph - 5;
      plan.ApproachData[d].ApproachWide.BandSpeed[scBusSpeed] = 25.0f;
      plan.ApproachData[d].ApproachWide.BandSpeed[scLightRailSpeed] = 30.0f;
      plan.ApproachData[d].ApproachWide.BandSpeed[scBicycle] = 12.0f;
    }
  // What a save stores back into the static record.
  for (int d = 0; d < kDirectionCount; ++d) {
    if (!p.TimingPlan.empty())
      p.Static.ApproachData[d].ApproachWide.Reserved1 = p.TimingPlan[0].ApproachData[d].ApproachWide.BandSpeed[0];
    for (auto& m : p.Static.ApproachData[d].MovementData)
      m._deprecated_ClearanceLostTime = m.YellowTime + m.AllRedTime - m.GreenExtensionTime;
  }
  return p;
}

// Timings of one plan of an intersection: leading lefts on the artery,
// the cross street without left-turn phases; splits in percent.
inline void SetPhasing(TIntersectionParameters& p, int plan, float offset, float arteryThrough, float arteryLeft) {
  TIntersectTimingPlanRecord& t = p.TimingPlan[size_t(plan)];
  t.IntersectionWide.Offset = offset;
  t.IntersectionWide.OffsetReference = BeginGreen;
  for (int d = 0; d < kDirectionCount; ++d) {
    const bool artery = d == DIRight || d == DILeft;
    TApproachTimingPlanRecord& a = t.ApproachData[d];
    a.ApproachWide.LeftPhaseSeq = artery ? Lead : None;
    a.MovementData[Through].Split = artery ? arteryThrough : 100.0f - arteryThrough - arteryLeft;
    a.MovementData[LeftTurn].Split = artery ? arteryLeft : 0.0f;
    a.LaneGroupData[Thru].Volume = artery ? uint16_t(850 + 50 * plan) : uint16_t(320 + 40 * plan);
    a.LaneGroupData[LftTrn].Volume = artery ? 140 : 60;
    a.LaneGroupData[RghtTrn].Volume = artery ? 90 : 70;
    a.LaneGroupData[Thru].PeakHourFactor = 0.92f;
  }
  for (int d = 0; d < kDirectionCount; ++d) {
    TApproachStaticRecord& s = p.Static.ApproachData[d];
    s.LaneGroupData[Thru].NumOfLanes = (d == DIRight || d == DILeft) ? 2 : 1;
    s.LaneGroupData[LftTrn].NumOfLanes = 1;
  }
  if (plan == 0) {
    p.Static.IntersectionWide.StaticOffsetReference = t.IntersectionWide.OffsetReference;
    p.Static.IntersectionWide.StaticOffsetForSideStreet = t.IntersectionWide.OffsetForSideStreet;
  }
}

// Sets the offset of one plan so that the through green of `direction`
// begins `seconds` after the start of the cycle of that plan's offsets.
inline void SetThroughGreenStart(TDiagramRoute* route, TIntersectionParameters& p, int plan, DirectionIndex direction,
                                 double seconds) {
  TIntersectTimingPlanRecord& t = p.TimingPlan[size_t(plan)];
  const double cycle = DocumentContext::instance().NetworkTimingPlan[size_t(plan)].CycleLength;
  t.IntersectionWide.Offset = 0;
  const double atZero = BeginThroughOffset(route->ArterialParameters, p.Static, t, cycle, direction, true);
  t.IntersectionWide.Offset = float(std::round(NormalizedPercent(seconds / cycle * 100.0 - atZero)));
}

// Start of the through green of `direction` in one plan, seconds into the cycle.
inline double ThroughGreenStart(TDiagramRoute* route, const TIntersectionParameters& p, int plan,
                                DirectionIndex direction) {
  const TIntersectTimingPlanRecord& t = p.TimingPlan[size_t(plan)];
  const double cycle = DocumentContext::instance().NetworkTimingPlan[size_t(plan)].CycleLength;
  return BeginThroughOffset(route->ArterialParameters, p.Static, t, cycle, direction, true) * cycle / 100.0;
}

// The band settings of every plan as the program keeps them after a change
// of the timings: offsets and widths from the splits and offsets.
inline void ResetBandsFromTimings(TDiagramRoute* route) {
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    TIntersectionParameters& p = *n->IntersectionParameters;
    for (size_t k = 0; k < p.TimingPlan.size() && k < plans.size(); ++k)
      for (DirectionIndex d : {DIRight, DILeft}) {
        ResetNewBandOff(route->ArterialParameters, p.Static, p.TimingPlan[k], kAllSpeedCategories, d,
                        plans[k].CycleLength);
        ResetNewBandWidth(route->ArterialParameters, p.Static, p.TimingPlan[k], kAllSpeedCategories, d,
                          plans[k].CycleLength);
      }
  }
}

inline void SetTimingPlans(std::initializer_list<std::pair<const char*, float>> plans) {
  auto& doc = DocumentContext::instance();
  doc.NetworkTimingPlan.clear();
  for (const auto& [name, cycle] : plans) {
    TNetworkTimingPlanRecord r;
    SetNetworkTimingPlanToDefault(r);
    r.TimingPlanName.set(QString::fromUtf8(name));
    r.CycleLength = cycle;
    r.MinCycleLength = 60;
    r.MaxCycleLength = 150;
    doc.NetworkTimingPlan.push_back(r);
  }
}

inline void ClearDocument() {
  Diagrams().Clear();
  DocumentContext::instance().reset();
}

// Two crossing arteries: Lakeshore Boulevard (eastbound right, five
// signals) and Main Street (northbound right, four signals), crossing at one
// shared intersection; AM peak 100 s favouring eastbound and northbound
// traffic, PM peak 120 s favouring westbound and southbound.
// A protected left turn crosses no pedestrians: its movements have no
// flashing don't walk, which would hold their short splits above their
// clearance (the program's checks would refuse the sample's own timings).
inline void ClearLeftTurnPedestrianTimes(TIntersectionParameters& p) {
  for (auto& a : p.Static.ApproachData)
    for (MovementIndex m : {LeftTurn, LagLeftTurn}) {
      a.MovementData[m].WalkTime = 0;
      a.MovementData[m].FlashingDontWalkTime = 0;
    }
}

inline void BuildSampleNetwork() {
  ClearDocument();
  SetTimingPlans({{"AM Peak", 100.0f}, {"PM Peak", 120.0f}});
  auto& plans = DocumentContext::instance().NetworkTimingPlan;
  plans[0].Notes.set(QStringLiteral("Weekdays 6:30-9:00"));
  plans[1].Notes.set(QStringLiteral("Weekdays 15:30-18:30"));
  TDiagramRoute* lake =
      AddDiagram(QStringLiteral("Lakeshore Boulevard"), East, QStringLiteral("Coordinated corridor, leading lefts"));
  struct Sig {
    const char* name;
    int id;
    float dist;
  };
  const Sig lakeSigs[] = {{"1st Avenue", 101, 600},
                          {"Oak Street", 102, 1320},
                          {"Main Street", 103, 2640},
                          {"Cedar Avenue", 104, 980},
                          {"Harbor Drive", 105, 1750}};
  float x = 0;
  int k = 0;
  std::vector<std::pair<TIntersectionParameters*, float>> lakeNodes;  // with x, feet
  for (const Sig& s : lakeSigs) {
    TIntersectionParameters& p =
        AddIntersection(lake, QStringLiteral("Lakeshore Blvd & %1").arg(QLatin1String(s.name)), s.id, s.dist, 40, 40);
    x += k ? s.dist : 0;
    p.Static.IntersectionWide.XNtwrk = x;
    p.Static.IntersectionWide.YNtwrk = 0;
    SetPhasing(p, 0, 0, 48, 12);
    SetPhasing(p, 1, 0, 50, 14);
    ClearLeftTurnPedestrianTimes(p);
    lakeNodes.emplace_back(&p, x);
    ++k;
  }
  // The morning favours eastbound, the evening westbound traffic: each
  // plan's offsets give its favoured direction a progression at 40 mph.
  const double lakeFeetPerSecond = 40 * 5280.0 / 3600.0;
  for (const auto& [p, px] : lakeNodes) {
    SetThroughGreenStart(lake, *p, 0, DIRight, px / lakeFeetPerSecond);
    SetThroughGreenStart(lake, *p, 1, DILeft, (x - px) / lakeFeetPerSecond);
  }
  const float sharedX = lakeNodes[2].second;
  TDiagramRoute* main = AddDiagram(QStringLiteral("Main Street"), North, QStringLiteral("Downtown grid"));
  const Sig mainSigs[] = {{"Railroad Avenue", 201, 800},
                          {"Lakeshore Boulevard", 103, 1050},
                          {"9th Street", 203, 1600},
                          {"Hillcrest Road", 204, 2200}};
  float y = -1050;
  k = 0;
  std::vector<std::pair<TIntersectionParameters*, float>> mainNodes;  // with y, feet
  for (const Sig& s : mainSigs) {
    TIntersectionParameters& p =
        AddIntersection(main, QStringLiteral("Main St & %1").arg(QLatin1String(s.name)), s.id, s.dist, 35, 35);
    y += k ? s.dist : 0;
    p.Static.IntersectionWide.XNtwrk = sharedX;
    p.Static.IntersectionWide.YNtwrk = y;
    SetPhasing(p, 0, 0, 46, 10);
    SetPhasing(p, 1, 0, 48, 11);
    ClearLeftTurnPedestrianTimes(p);
    mainNodes.emplace_back(&p, y);
    ++k;
  }
  // Scales at which each artery fits the 9-inch diagram width.
  lake->DiagramStatic.HScale = 1000.0f;
  main->DiagramStatic.HScale = 1000.0f;
  // The shared intersection: Lakeshore #3 and Main #2 are one signal, which
  // runs Lakeshore's timings.
  IntersectionLink* a = IntersectPointer(0, 3);
  IntersectionLink* b = IntersectPointer(1, 2);
  a->Link(LTEverything) = MakeLinkRecord(2, 2);
  b->Link(LTEverything) = MakeLinkRecord(1, 3);
  SyncIntersects(lake, main, a, LTEverything, b);
  // Main Street progresses at 35 mph through the shared signal (y = 0), from
  // its own green there: northbound in the morning, southbound in the evening.
  const double mainFeetPerSecond = 35 * 5280.0 / 3600.0;
  for (int plan = 0; plan < 2; ++plan) {
    const DirectionIndex favoured = plan == 0 ? DIRight : DILeft;
    const double sign = favoured == DIRight ? 1.0 : -1.0;
    const double shared = ThroughGreenStart(main, *b->IntersectionParameters, plan, favoured);
    for (const auto& [p, py] : mainNodes)
      if (p != b->IntersectionParameters.get())
        SetThroughGreenStart(main, *p, plan, favoured, shared + sign * py / mainFeetPerSecond);
  }
  for (TDiagramRoute* r : {lake, main})
    for (int plan = 0; plan < 2; ++plan) {
      TDiagramTimingPlanRecord& rec = r->DiagramTimingPlan[size_t(plan)];
      rec.ModalDirectionalBandWeight[scDesignSpeed][DIRight] = plan == 0 ? 0.7f : 0.3f;
      rec.ModalDirectionalBandWeight[scDesignSpeed][DILeft] = plan == 0 ? 0.3f : 0.7f;
    }
  ResetBandsFromTimings(lake);
  ResetBandsFromTimings(main);
  TGPSPositionMeasurement gps;
  gps.Name.set(QStringLiteral("Survey 2023"));
  gps.Latitude = 0.7330382858376184;    // 42.0 degrees
  gps.Longitude = -1.5358897417550099;  // -88.0 degrees
  gps.Altitude = 190.0;
  a->IntersectionParameters->GPSPosition.push_back(gps);
  b->IntersectionParameters->GPSPosition.push_back(gps);
  DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 0;
}

// A large network for timing: arteries x intersections, plans timing plans.
inline void BuildGeneratedNetwork(int arteries, int perArtery, int planCount) {
  ClearDocument();
  auto& plans = DocumentContext::instance().NetworkTimingPlan;
  plans.clear();
  for (int p = 0; p < planCount; ++p) {
    TNetworkTimingPlanRecord r;
    SetNetworkTimingPlanToDefault(r);
    r.TimingPlanName.set(QStringLiteral("Plan %1").arg(p + 1));
    r.CycleLength = float(80 + 10 * p);
    plans.push_back(r);
  }
  for (int a = 0; a < arteries; ++a) {
    TDiagramRoute* r = AddDiagram(QStringLiteral("Artery %1").arg(a + 1), a % 2 ? North : East);
    for (int i = 0; i < perArtery; ++i) {
      TIntersectionParameters& p = AddIntersection(r, QStringLiteral("Signal %1-%2").arg(a + 1).arg(i + 1),
                                                   a * 1000 + i + 1, float(800 + (i * 137) % 1800), 40, 40);
      for (int q = 0; q < planCount; ++q) SetPhasing(p, q, float((i * 13 + q * 7) % 100), 45, 12);
    }
  }
}

}  // namespace samplenet
