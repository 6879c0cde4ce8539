/*
 * Has each loaded trip log measure a link, then turns the results kept in the logs into chooser
 * rows, one per run. CanGetDistanceAlongLink fills the vectors inside each TTripLog; the row
 * functions only read them, so their rows show whatever the latest measurement left there. A run
 * index is the shared key: it selects the same run in the distance and time vectors and travels in
 * the row until RunOfRow reads it back.
 */
#include "triplog/TripLogLinkValues.h"

#include "diagram/Scales.h"
#include "platform/Units.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

// Position of the run index in a row's Keys. It depends on the key order BasicCalculationRow
// produces.
constexpr int kRunKey = 5;

// Every trip log's rows, one per element of its measure.
template <class Count, class Text>
std::vector<TTripLogListRow> rowsOf(Count count, Text text) {
  std::vector<TTripLogListRow> rows;
  TTripLogCollection& trips = TripLogCollection();
  for (int t = 0; t < trips.GetTripLogCount(); ++t) {
    TTripLog* log = trips.GetTripLog(t);
    if (!log) continue;
    const int n = int(count(*log));
    for (int run = 0; run < n; ++run) {
      TTripLogListRow row = BasicCalculationRow(*log, run);
      row.Texts << text(*log, run);
      // The measure's text gets a key as well, -1, because it carries no index of its own.
      row.Keys.push_back(-1);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

QString secondsText(double s) { return QString::asprintf("%.1f", s); }

}  // namespace

TLinkMeasureAvailability CanGetDistanceAlongLink(const TDiagramRoute* Diagram, IntersectionLink* ToIntersect) {
  TLinkMeasureAvailability a;
  if (!Diagram || !ToIntersect) return a;
  TTripLogCollection& trips = TripLogCollection();
  for (int t = 0; t < trips.GetTripLogCount(); ++t) {
    TTripLog* log = trips.GetTripLog(t);
    if (!log) continue;
    // Lives until the end of this log's turn, so it spans the distance call and both speed calls.
    TTripLog::LinkMeasureBatch batch(*log);
    log->GetDistanceAlongLink(Diagram, ToIntersect);
    if (!log->DistanceAlongLink.empty()) a.Distance = true;
    for (int d = 0; d < 2; ++d) {
      log->GetSpeedAlongLink(Diagram, ToIntersect, DirectionIndex(d), -1);
      if (!log->DownstreamDistanceAlongLink[d].empty()) a.Speed[d] = true;
      if (!log->StartUpLostTime[d].empty()) a.StartUpLostTime[d] = true;
    }
  }
  return a;
}

double RunSpeedMph(const TTripLog& Log, DirectionIndex Direction, int Run) {
  if (Direction > DILeft || Run < 0) return 0;
  const auto& distances = Log.DownstreamDistanceAlongLink[Direction];
  const auto& times = Log.TimeAlongLink[Direction];
  // The two vectors are checked separately, as a run needs an entry in both.
  if (size_t(Run) >= distances.size() || size_t(Run) >= times.size()) return 0;
  const double t = times[size_t(Run)];
  // Times are in days and distances in feet. For 4400 ft in 60 s, the stored time times 86400
  // gives 60, and 4400 / (60 * 1.4667) is about 50 mph.
  return t > 0 ? distances[size_t(Run)] / (t * kSecondsPerDay * kFeetPerSecondPerMph) : 0;
}

std::vector<TTripLogListRow> DistanceRows() {
  return rowsOf([](TTripLog& l) { return l.DistanceAlongLink.size(); },
                [](TTripLog& l, int run) {
                  QString text;
                  GetDistanceString(0, text, l.DistanceAlongLink[size_t(run)]);
                  return text;
                });
}

std::vector<TTripLogListRow> OffsetRows(DirectionIndex Direction) {
  if (Direction > DILeft) return {};
  // Converts days to seconds: a stored 0.0005 is listed as 43.2.
  return rowsOf(
      [Direction](TTripLog& l) { return l.TimeAlongLink[Direction].size(); },
      [Direction](TTripLog& l, int run) { return secondsText(l.TimeAlongLink[Direction][size_t(run)] * 86400); });
}

std::vector<TTripLogListRow> SpeedRows(DirectionIndex Direction) {
  if (Direction > DILeft) return {};
  // Rows are counted by distances, so a run without a usable time still gets a row, with speed 0.
  return rowsOf([Direction](TTripLog& l) { return l.DownstreamDistanceAlongLink[Direction].size(); },
                [Direction](TTripLog& l, int run) {
                  QString text;
                  GetSpeedString(text, RunSpeedMph(l, Direction, run));
                  return text;
                });
}

std::vector<TTripLogListRow> StartUpLostTimeRows(DirectionIndex Direction) {
  if (Direction > DILeft) return {};
  // Unlike the travel times, these values are printed without conversion from days.
  return rowsOf([Direction](TTripLog& l) { return l.StartUpLostTime[Direction].size(); },
                [Direction](TTripLog& l, int run) { return secondsText(l.StartUpLostTime[Direction][size_t(run)]); });
}

int RunOfRow(const TTripLogListRow& Row) { return Row.Keys.size() > size_t(kRunKey) ? Row.Keys[kRunKey] : -1; }
