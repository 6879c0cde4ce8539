#pragma once
// A straight east-running artery of signals with measured positions, and
// trip logs of drives scripted along it second by second: what the trip-log
// analysis tests and benchmarks drive on.
#include <cmath>
#include <memory>
#include <vector>

#include <QString>

#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/GpsGeodesy.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TripLog.h"

inline constexpr double kScriptedDay = 86400.0;
inline constexpr double kScriptedFoot = 0.3048;
inline constexpr double kScriptedMph = 0.44704;       // metres per second
inline constexpr double kScriptedLatitude = 45.5;     // degrees
inline constexpr double kScriptedLongitude = -122.6;  // the first signal

// One phase of a scripted drive: Seconds long at Fps feet per second along
// the artery (negative: west); its points report SpeedMps (NaN: |Fps| in
// metres per second) and stand SideFeet north of the artery.
struct ScriptedPhase {
  int Seconds;
  double Fps;
  double SideFeet = 0;
  double SpeedMps = std::nan("");
};

struct ScriptedSample {
  double Seconds;
  double X;  // feet east of the first signal
  double Side;
  double Speed;  // m/s
  double Heading;
};

// One sample a second: the position at the end of each second, the speed of
// the phase that second belongs to. The first sample stands at StartX with
// the speed of the first phase.
inline std::vector<ScriptedSample> ScriptedSchedule(double StartX, const std::vector<ScriptedPhase>& Phases) {
  std::vector<ScriptedSample> s;
  double x = StartX;
  int t = 0;
  auto speedOf = [](const ScriptedPhase& p) {
    return std::isnan(p.SpeedMps) ? std::fabs(p.Fps) * kScriptedFoot : p.SpeedMps;
  };
  auto headingOf = [](const ScriptedPhase& p) { return p.Fps < 0 ? -M_PI / 2 : M_PI / 2; };
  s.push_back({0, x, Phases.front().SideFeet, speedOf(Phases.front()), headingOf(Phases.front())});
  for (const ScriptedPhase& p : Phases)
    for (int k = 0; k < p.Seconds; ++k) {
      x += p.Fps;
      ++t;
      s.push_back({double(t), x, p.SideFeet, speedOf(p), headingOf(p)});
    }
  return s;
}

// The artery: Count signals Spacing feet apart in a new diagram of the open
// document (one timing plan of 100 s), each with one measured position.
struct ScriptedArtery {
  TDiagramRoute* Route = nullptr;
  std::vector<IntersectionLink*> Nodes;
  double ParallelRadius = 0;  // metres, at the artery's latitude

  void Build(int Count, double Spacing, double DesignMph, const QString& Name = QStringLiteral("Test Avenue")) {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    Route = samplenet::AddDiagram(Name, East);
    double n = 0, m = 0;
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kScriptedLatitude * M_PI / 180, n, m);
    ParallelRadius = n * std::cos(kScriptedLatitude * M_PI / 180);
    for (int k = 0; k < Count; ++k) {
      TIntersectionParameters& p = samplenet::AddIntersection(Route, QStringLiteral("Signal %1").arg(k + 1), 11 + k,
                                                              k ? float(Spacing) : 0.0f, float(DesignMph), 25.0f);
      samplenet::SetPhasing(p, 0, 0, 50, 10);
      PlaceAt(p, k * Spacing);
    }
    DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 0;
    Nodes.clear();
    for (IntersectionLink* node = Route->FirstIntersect[0]; node; node = node->NextIntersect[0]) Nodes.push_back(node);
  }
  // One measured position X feet east of the first signal.
  void PlaceAt(TIntersectionParameters& p, double X) const {
    TGPSPositionMeasurement gps;
    gps.Latitude = kScriptedLatitude * M_PI / 180;
    gps.Longitude = LongitudeOf(X);
    gps.Altitude = 0;
    p.GPSPosition.push_back(gps);
  }
  double LongitudeOf(double X) const { return kScriptedLongitude * M_PI / 180 + X * kScriptedFoot / ParallelRadius; }
  double FeetEastOf(double Longitude) const {
    return (Longitude - kScriptedLongitude * M_PI / 180) * ParallelRadius / kScriptedFoot;
  }

  // A trip log of the samples, referenced at the first signal.
  std::unique_ptr<TTripLog> MakeLog(const std::vector<ScriptedSample>& Samples) const {
    auto log = std::make_unique<TTripLog>();
    log->Header.StartTime = 46188.5;
    log->Header.ReferenceLatitude = kScriptedLatitude * M_PI / 180;
    log->Header.ReferenceLongitude = kScriptedLongitude * M_PI / 180;
    log->Header.IsVisibleInPlan = TPAll;
    log->Initialize(false);
    log->Points.reserve(Samples.size());
    for (const ScriptedSample& s : Samples) {
      TTripLogPoint p{};
      p.RelativeTime = float(s.Seconds / kScriptedDay);
      p.RelativeLongitude = float(s.X * kScriptedFoot / ParallelRadius);
      p.RelativeLatitude = float(s.Side * kScriptedFoot / log->RadiusOfCurvatureInMeridian);
      p.Speed = float(s.Speed);
      p.Heading = float(s.Heading);
      log->Points.push_back(p);
    }
    log->IsNValidPointsDirty = true;
    return log;
  }
};
