// Records a day and more of 1 Hz fixes (1,000,000) into one trip log through
// the collection, as live logging does, and reports fixes per second and the
// bytes the finished log holds per point (24 is the stored record).
#include <benchmark/benchmark.h>

#include <cmath>

#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "triplog/TripLogCollection.h"

namespace {

class BenchReceiver : public TGPSReceiver {
 public:
  double lat = 45.5 * M_PI / 180, lon = -122.6 * M_PI / 180;
  TDateTime utc = 46188.5;
  int step = 0;
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override {
    Latitude = lat;
    Longitude = lon;
    Altitude = 30;
    return true;
  }
  bool GetCurrentSpeed(double& Speed, double& Course) override {
    Speed = step % 120 < 100 ? 13.4 : 0;  // a stop every two minutes
    Course = 1.5;
    return true;
  }
  bool GetCurrentUTC(TDateTime& UTC) override {
    UTC = utc;
    return true;
  }
  void Advance() {
    ++step;
    utc += 1.0 / 86400;
    if (step % 120 < 100) lon += 13.4 / 4.47e6;
  }
};

void BM_RecordMillionFixes(benchmark::State& state) {
  GPSConnection().SetToDefaults();
  GPSConnection().MakeSounds = 0;
  GPSConnection().TripLogRecordingOption = TR_NoTripLogAutoSave;
  TTripLogCollection& c = TripLogCollection();
  double bytesPerPoint = 0;
  for (auto _ : state) {
    BenchReceiver r;
    c.SetLoggingTrips(true);
    for (int i = 0; i < 1000000; ++i) {
      c.UpdateGPSPosition(&r);
      r.Advance();
    }
    c.SetLoggingTrips(false);
    const TTripLog& log = *c.GetTripLog(c.GetTripLogCount() - 1);
    bytesPerPoint = double(sizeof(TTripLog) + log.Points.capacity() * sizeof(TTripLogPoint)) / log.PointCount();
    c.Clear();
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  state.counters["bytes_per_point"] = bytesPerPoint;
}
BENCHMARK(BM_RecordMillionFixes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
