// Grouping imported positions into connectable dots, as the connect-dots
// window does before it opens, and the dots' radii its first paint asks:
// positions scattered over a city (nearly every one its own dot, the file
// of bare "lat,lon" lines a coordinate export gives), a drive logged every
// 40 ft (many points to a dot) and a crowd on one corner (one dot); and
// the automatic tracing of a street through many dots.
//   build/bench/ConnectDotsBench --benchmark_filter=Scattered/16000
#include <benchmark/benchmark.h>

#include "bench/SameCounters.h"

#include <cmath>
#include <cstdint>

#include "gps/ConnectableDots.h"
#include "gps/WaypointList.h"
#include "platform/GpsGeodesy.h"

namespace {

// Every row carries every counter of the program (CSV output).
void allCounters(benchmark::State& state) { SameCounters(state, {"dots", "routes"}); }

constexpr double kBaseLat = 0.7;
constexpr double kBaseLon = -1.45;

TGPSWaypoint pointAt(double northFt, double eastFt) {
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(kBaseLat, primeVertical, meridian);
  TGPSWaypoint w;
  w.Latitude = kBaseLat + northFt * kMetresPerFoot / meridian;
  w.Longitude = kBaseLon + eastFt * kMetresPerFoot / (primeVertical * std::cos(kBaseLat));
  w.Identification = QString::fromLatin1(kImportedFromCoordinateFile);
  return w;
}

// Positions spread evenly at random over a square of 40 miles a side.
TGPSWaypointArray scattered(int n) {
  TGPSWaypointArray points;
  uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return double(s >> 11) / double(1ull << 53);
  };
  for (int i = 0; i < n; ++i) points.push_back(pointAt(next() * 211200, next() * 211200));
  return points;
}

// A drive up and down a grid of streets, a point every 40 ft.
TGPSWaypointArray drive(int n) {
  TGPSWaypointArray points;
  for (int i = 0; i < n; ++i) {
    const int street = i / 2000;
    const double along = (i % 2000) * 40.0;
    points.push_back(pointAt(street * 1320.0, street % 2 ? 80000 - along : along));
  }
  return points;
}

// A crowd logged on one corner: one dot of every point.
TGPSWaypointArray crowd(int n) {
  TGPSWaypointArray points;
  for (int i = 0; i < n; ++i) points.push_back(pointAt((i * 37 % 101) * 0.9, (i * 53 % 97) * 0.9));
  return points;
}

// Grouped, and each dot's radius asked as the network view's first paint
// of the dots does.
void group(benchmark::State& state, TGPSWaypointArray (*make)(int)) {
  const TGPSWaypointArray points = make(int(state.range(0)));
  const int separator = -1;
  size_t dots = 0;
  for (auto _ : state) {
    TConnectableDotList grouped = GroupWaypointsIntoDots(points, separator);
    dots = grouped.size();
    float radii = 0;
    for (const auto& dot : grouped) radii += dot->GetRadiusFeet();
    benchmark::DoNotOptimize(radii);
  }
  state.counters["dots"] = double(dots);
  allCounters(state);
}

void Scattered(benchmark::State& state) { group(state, scattered); }
void Drive(benchmark::State& state) { group(state, drive); }
void Crowd(benchmark::State& state) { group(state, crowd); }

// Automatic tracing of one street through n numbered dots laid in rows.
void TraceOneStreet(benchmark::State& state) {
  const int n = int(state.range(0));
  TGPSWaypointArray points;
  for (int i = 0; i < n; ++i) {
    TGPSWaypoint w = pointAt((i / 100) * 600.0, ((i / 100) % 2 ? 99 - i % 100 : i % 100) * 420.0);
    w.IDNumber = i + 1;
    w.StreetA = QStringLiteral("Main St");
    w.StreetB = QStringLiteral("Cross %1").arg(i);
    points.push_back(w);
  }
  const int separator = -1;
  TConnectableDotList dots = GroupWaypointsIntoDots(points, separator);
  size_t routes = 0;
  for (auto _ : state) routes = AutoTraceRoutes(dots).size();
  state.counters["routes"] = double(routes);
  allCounters(state);
}

BENCHMARK(TraceOneStreet)->Arg(12000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Scattered)->Arg(1000)->Arg(16000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Drive)->Arg(16000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Crowd)->Arg(16000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
